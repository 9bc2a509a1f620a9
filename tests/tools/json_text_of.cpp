// The bytes of one text in a JSON document, as an independent parser reads them: a string as
// it is, a {"text", "bytes"} object (a text that was not UTF-8) as its bytes. For scripts that
// compare a path with what the report or the planner wrote.
//
//   json_text_of FILE POINTER    (POINTER as RFC 6901: /record/file, /triggers/0/device)
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "tests/support/json_bytes.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: json_text_of FILE POINTER\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    try {
        const nlohmann::json document = nlohmann::json::parse(in);
        std::cout << jsonBytes(document.at(nlohmann::json::json_pointer(argv[2])));
    } catch (const std::exception &error) {
        std::cerr << "json_text_of: " << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
