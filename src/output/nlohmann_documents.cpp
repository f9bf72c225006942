/*
 * Builds the opening fields of a command's JSON document and writes a finished document as one
 * escaped line.
 */
#include "output/nlohmann_documents.h"

#include "text/control_characters.h"

namespace norvex::output {

nlohmann::ordered_json json_document(std::string_view command) { return {{"version", 1}, {"command", command}}; }

void write_json_document(platform::OutStream& out, const nlohmann::ordered_json& document) {
    out.write(text::escape_hidden_in_json(document.dump()) + "\n");
}

}  // namespace norvex::output
