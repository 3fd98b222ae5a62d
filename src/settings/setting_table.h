#pragma once

#include <array>
#include <string_view>

namespace tessam {

enum class ValueKind { Real, Count };
enum class CallForm { Single, Indexed };

struct SettingRule {
    std::string_view option;
    std::string_view setterName;
    // Exactly 1.0 leaves the setter's calls alone; any other value is applied.
    double multiplier;
    ValueKind valueKind;
    CallForm callForm;
};

using SettingTable = std::array<SettingRule, 21>;

// A table as it stands at load: every multiplier 1.0.
SettingTable makeSettingTable();

// The process-wide table: written by the argument parser before any script is
// opened, only read after that.
extern SettingTable settingTable;

// Whether the rule's calls are rewritten: its multiplier is not exactly 1.
inline bool isScaled(const SettingRule& rule) { return rule.multiplier != 1.0; }

SettingRule* findRuleByOption(SettingTable& table, std::string_view option);
// Every table holds the setter names makeSettingTable gives it, in its
// order; only the multipliers differ from table to table.
const SettingRule* findRuleBySetterName(const SettingTable& table, std::string_view setterName);

} // namespace tessam
