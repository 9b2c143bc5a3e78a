#pragma once
// The library's own error logs, appended under the process's current folder.

#include <string>

namespace svcclient {

// 1 dv_net_err, 2 u_net_err, 3 p_net_err, 4 c_net_err, 5 unusual_err,
// 6 Pipe_Msg; any other kind goes to unusual_err.
const char* errorLogFile(int kind);

// Appends the local time and the text; the LOG_TEXT folder is not created.
// Falls back to "all_err_info.log"; false when neither can be opened.
bool writeErrorLog(int kind, const char* text);
bool writeErrorLog(int kind, const std::string& text);

}  // namespace svcclient
