// SPDX-License-Identifier: MIT
// Memory over many open-and-convert cycles through the real file dialog, on
// Qt's offscreen platform: each cycle clicks btn_open, picks the file in the
// dialog, and clicks btn_trans. After the warm-up cycles, prints how much the
// heap in use grew per cycle. Run it under heaptrack to see where.
//
//   dialog_soak FILE.raw [CYCLES [WARM_UP]]      100 and 10 by default

#include "toolkit/qt_state.h"
#include "window/raw_to_bmp.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

namespace {

// Bytes the program holds from malloc, in small blocks and in mapped ones.
double heap_in_use_kib()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1024.0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_soak FILE.raw [CYCLES [WARM_UP]]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 100;
    const int warm_up = argc > 3 ? std::atoi(argv[3]) : 10;

    Application->Initialize();
    Application->CreateForm(Form1);
    toolkit::FormState::of(*Form1).widget->show();

    // Answers each dialog as a user would: the file chosen, then Open.
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [&file] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Typed into the name box, as a user does (selectFile leaves a
            // focused box alone).
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(file);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Open button does
        }
    });
    answer.start();

    double warm = 0;
    for (int cycle = 0; cycle < warm_up + cycles; ++cycle) {
        if (cycle == warm_up)
            warm = heap_in_use_kib();
        Form1->btn_open->Click();
        Form1->btn_trans->Click();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double growth = (heap_in_use_kib() - warm) / cycles;
    std::printf("%.2f KiB a cycle over %d cycles, after %d to warm up (file %s)\n", growth, cycles, warm_up,
                Form1->file_name.c_str());
    return 0;
}
