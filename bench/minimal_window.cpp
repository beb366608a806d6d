// SPDX-License-Identifier: MIT
// The least a Qt Widgets program does to show a window: what raw_to_bmp's
// start-up is held to.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(870, 640);
    window.show();
    return QApplication::exec();
}
