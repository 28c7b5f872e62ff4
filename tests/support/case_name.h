#pragma once
// How a table of test cases says which case is which. Each case struct carries a short
// identifier-safe `name` ("letters_digits_and_underscores"); a table is instantiated with
// `case_name::ByName()`, so the test is called after its case, and the namespace holding the
// struct says `using case_name::PrintTo;`, so a listing and a failure show the name where gtest
// would otherwise print the struct's bytes ("GetParam() = 56-byte object <00-00 ...>").
//
//   namespace {
//   using case_name::PrintTo;
//   struct LimitCase { const char* name; double limit_m; };
//   class Limit : public ::testing::TestWithParam<LimitCase> {};
//   ...
//   INSTANTIATE_TEST_SUITE_P(Table, Limit, ::testing::ValuesIn(limit_cases), case_name::ByName());
//   }  // namespace
//
// gtest finds `PrintTo` by argument-dependent lookup in the struct's namespace, where the
// using-declaration puts it; being constrained to structs with a name, it wins over gtest's own
// byte printer, and a struct with a printer of its own keeps that one.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace case_name {

template <class Case>
concept Named = requires(const Case& c) {
    std::string(c.name);
};

template <Named Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct ByName {
    template <Named Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

}  // namespace case_name
