#pragma once

// The name googletest shows for a row of a table of cases: the row's own
// name, with every character that may not stand in a test's name as '_'.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tessam {

struct CaseName {
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& row) const {
        std::string name;
        for (char c : std::string(row.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    }
};

} // namespace tessam
