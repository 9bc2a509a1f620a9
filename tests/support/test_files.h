// A test's own files: a scratch path no other test or run meets, and whole files in binary.
#ifndef TESTS_SUPPORT_TEST_FILES_H
#define TESTS_SUPPORT_TEST_FILES_H

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

// In the temporary folder, named by the process and the running test.
inline std::string scratchPath(const std::string &prefix, const std::string &name) {
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = getpid();
#endif
    return testing::TempDir() + prefix + "_" + std::to_string(process) + "_" + test->name() + "_" +
           name;
}

inline std::string fileContents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFileBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#endif
