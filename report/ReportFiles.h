// The report files: the time stamp that names them and the CSV and HTML content writers.
#pragma once

#include <cstdint>

#include "bcg/gridctrl.h"
#include "mfc/cstring.h"
#include "mfc/stdiofile.h"

// "%b-%d-%Y_%H-%M" in local time with English month names, e.g. "Jan-05-2013_14-07"; the empty
// text for a time before 1970, beyond the year 3000, or that cannot be converted.
CString FormatTimeStamp(std::int64_t time);

// The writers fill a freshly created file with the header and every row the filter bar leaves
// visible, in the order the rows were added. A failing write throws its CFileException through;
// they neither close the file nor show anything.
void WriteCsvReport(CStdioFile& file, CBCGPGridCtrl& grid);
void WriteHtmlReport(CStdioFile& file, CBCGPGridCtrl& grid);
