#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tessam {
namespace {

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
