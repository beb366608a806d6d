// SPDX-License-Identifier: MIT
#include "batch.h"

#include "conversion/output_path.h"
#include "conversion/quote.h"

#include <system_error>

namespace cli {

// Turns what happened to a file into text and records for a batch. A refusal becomes one quoted
// message line and sets the failed flag of its Report; a finished Report is stored at its index
// only if it failed or has text, so an empty slot means nothing to say.
std::string reason(int error_number)
{
    return std::generic_category().message(error_number);
}

std::string line(std::string_view path, std::string_view what)
{
    std::string text = "raw2bmp: ";
    text += conversion::quote(path);
    text += ": ";
    text += what;
    text += '\n';
    return text;
}

void refuse(Report& report, std::string_view path, std::string_view what)
{
    report.err += line(path, what);
    report.failed = true;
}

std::string output_for(const Options& options, const char* source)
{
    return options.output_dir != nullptr ? conversion::output_path_in(options.output_dir, source)
                                         : conversion::output_path(source);
}

void keep(Reports& reports, std::size_t index, Report&& report)
{
    // The other fields are not tested: skipped or disk_full alone would not keep a report.
    if (report.failed || !report.err.empty() || !report.out.empty())
        reports[index] = std::make_unique<Report>(std::move(report));
}

}  // namespace cli
