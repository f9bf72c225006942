// The PowerShell script that registers norvex's argument completer: Tab
// then asks `norvex complete` for the candidates of the word at the cursor.
#pragma once

#include <string_view>

namespace norvex::completion {

std::string_view powershell_script();

}  // namespace norvex::completion
