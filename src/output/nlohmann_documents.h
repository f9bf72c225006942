// The nlohmann versions of output.h's document functions, for apply, whose
// document is still built with that library; removed once it uses the
// Boost.JSON ones.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/system.h"

namespace norvex::output {

nlohmann::ordered_json json_document(std::string_view command);
void write_json_document(platform::OutStream& out, const nlohmann::ordered_json& document);

}  // namespace norvex::output
