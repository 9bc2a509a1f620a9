// A trigger file's bytes less the 0 the platform writes at the end after a last byte that was
// not 0 (the report's rest_written): the program's own bytes, as patrev-sim logs them. Empty
// when the report does not parse or the rest byte it names is not there.
#ifndef TESTS_SUPPORT_TRIGGER_REST_H
#define TESTS_SUPPORT_TRIGGER_REST_H

#include <nlohmann/json.hpp>
#include <string>

inline std::string programTriggerBytes(const std::string &bytes, const std::string &reportJson,
                                       size_t output = 0) {
    const nlohmann::json report = nlohmann::json::parse(reportJson, nullptr, false);
    if (report.is_discarded() || !report.contains("triggers") ||
        report["triggers"].size() <= output) {
        return "";
    }
    if (!report["triggers"][output].value("rest_written", false)) {
        return bytes;
    }
    if (bytes.size() < 2 || bytes.back() != '\0' || bytes[bytes.size() - 2] == '\0') {
        return "";
    }
    return bytes.substr(0, bytes.size() - 1);
}

#endif
