#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tessam {
namespace {

TEST(SettingTable, HasTwentyOneDistinctOptionsAndSettersAllAtOne) {
    SettingTable table = makeSettingTable();
    std::set<std::string_view> options;
    std::set<std::string_view> setters;
    for (const SettingRule& rule : table) {
        options.insert(rule.option);
        setters.insert(rule.setterName);
        EXPECT_EQ(rule.multiplier, 1.0) << rule.option;
    }
    EXPECT_EQ(options.size(), 21u);
    EXPECT_EQ(setters.size(), 21u);
}

TEST(SettingTable, KindsAndFormsOfTheUnusualRows) {
    SettingTable table = makeSettingTable();
    struct Case {
        std::string_view setter;
        ValueKind kind;
        CallForm form;
    };
    const Case cases[] = {
        {"SetMaxReady", ValueKind::Count, CallForm::Single},
        {"SetNumRepairTeams", ValueKind::Count, CallForm::Single},
        {"SetMaxProbes", ValueKind::Count, CallForm::Single},
        {"SetMaxShields", ValueKind::Real, CallForm::Indexed},
        {"SetShieldChargePerSecond", ValueKind::Real, CallForm::Indexed},
        {"SetMaxTorpedoes", ValueKind::Count, CallForm::Indexed},
        {"SetMaxCondition", ValueKind::Real, CallForm::Single},
    };
    int counts = 0;
    int indexed = 0;
    for (const SettingRule& rule : table) {
        counts += rule.valueKind == ValueKind::Count;
        indexed += rule.callForm == CallForm::Indexed;
    }
    EXPECT_EQ(counts, 4);
    EXPECT_EQ(indexed, 3);
    for (const Case& c : cases) {
        const SettingRule* rule = findRuleBySetterName(table, c.setter);
        ASSERT_NE(rule, nullptr) << c.setter;
        EXPECT_EQ(rule->valueKind, c.kind) << c.setter;
        EXPECT_EQ(rule->callForm, c.form) << c.setter;
    }
}

TEST(SettingTable, LookupByOptionIsWholeAndExact) {
    SettingTable table = makeSettingTable();
    const std::pair<std::string_view, std::string_view> found[] = {
        {"-maxtorpedos", "SetMaxTorpedoes"},          {"-maxdistance", "SetMaxDamageDistance"},
        {"-dischargerate", "SetNormalDischargeRate"}, {"-aaccel", "SetMaxAngularAccel"},
        {"-avelocity", "SetMaxAngularVelocity"},      {"-maxcondition", "SetMaxCondition"},
    };
    for (auto [option, setter] : found) {
        const SettingRule* rule = findRuleByOption(table, option);
        ASSERT_NE(rule, nullptr) << option;
        EXPECT_EQ(rule->setterName, setter);
    }
    for (std::string_view missing : {"-angaccel", "-angvelocity", "-Speed", "--speed", "speed",
                                     "-speed ", " -speed", "-speeds", "-help", ""}) {
        EXPECT_EQ(findRuleByOption(table, missing), nullptr) << '"' << missing << '"';
    }
}

TEST(SettingTable, LookupBySetterNameIsWholeAndExact) {
    SettingTable table = makeSettingTable();
    for (std::string_view setter : {"SetMaxTorpedoes", "SetNormalDischargeRate", "SetMaxSpeed"}) {
        EXPECT_NE(findRuleBySetterName(table, setter), nullptr) << setter;
    }
    for (std::string_view missing : {"SetMaxTorpedos", "SetNormaDischargeRate", "setmaxspeed",
                                     "SetMaxSpeed ", "XSetMaxSpeed", "SetMaxSpeedX", ""}) {
        EXPECT_EQ(findRuleBySetterName(table, missing), nullptr) << '"' << missing << '"';
    }
}

} // namespace
} // namespace tessam
