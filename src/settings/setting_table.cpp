#include "settings/setting_table.h"

#include <algorithm>

namespace tessam {

SettingTable makeSettingTable() {
    using enum ValueKind;
    using enum CallForm;
    return {{
        {"-maxcondition", "SetMaxCondition", 1.0, Real, Single},
        {"-reloaddelay", "SetReloadDelay", 1.0, Real, Single},
        {"-maxready", "SetMaxReady", 1.0, Count, Single},
        {"-cooldowntime", "SetCooldownTime", 1.0, Real, Single},
        {"-maxdamage", "SetMaxDamage", 1.0, Real, Single},
        {"-maxdistance", "SetMaxDamageDistance", 1.0, Real, Single},
        {"-maxcharge", "SetMaxCharge", 1.0, Real, Single},
        {"-minfiringcharge", "SetMinFiringCharge", 1.0, Real, Single},
        {"-rechargerate", "SetRechargeRate", 1.0, Real, Single},
        {"-dischargerate", "SetNormalDischargeRate", 1.0, Real, Single},
        {"-maxshields", "SetMaxShields", 1.0, Real, Indexed},
        {"-shieldcharge", "SetShieldChargePerSecond", 1.0, Real, Indexed},
        {"-maxtorpedos", "SetMaxTorpedoes", 1.0, Count, Indexed},
        {"-repairpoints", "SetMaxRepairPoints", 1.0, Real, Single},
        {"-repairteams", "SetNumRepairTeams", 1.0, Count, Single},
        {"-sensor", "SetBaseSensorRange", 1.0, Real, Single},
        {"-probes", "SetMaxProbes", 1.0, Count, Single},
        {"-accel", "SetMaxAccel", 1.0, Real, Single},
        {"-aaccel", "SetMaxAngularAccel", 1.0, Real, Single},
        {"-speed", "SetMaxSpeed", 1.0, Real, Single},
        {"-avelocity", "SetMaxAngularVelocity", 1.0, Real, Single},
    }};
}

SettingTable settingTable = makeSettingTable();

namespace {

// What every setter name has: the same first letters and a length between
// two bounds. A call name without them is no setter's, which is what most
// call names of a script are.
struct SetterNames {
    std::string_view prefix;
    std::size_t shortest = 0;
    std::size_t longest = 0;
};

const SetterNames& setterNames() {
    static const SetterNames names = [] {
        const SettingTable table = makeSettingTable();
        SetterNames found{table.front().setterName, table.front().setterName.size(),
                          table.front().setterName.size()};
        for (const SettingRule& rule : table) {
            const std::string_view name = rule.setterName;
            std::size_t common = 0;
            while (common < found.prefix.size() && common < name.size() &&
                   found.prefix[common] == name[common]) {
                ++common;
            }
            found.prefix = found.prefix.substr(0, common);
            found.shortest = std::min(found.shortest, name.size());
            found.longest = std::max(found.longest, name.size());
        }
        return found;
    }();
    return names;
}

} // namespace

SettingRule* findRuleByOption(SettingTable& table, std::string_view option) {
    auto row = std::find_if(table.begin(), table.end(),
                            [option](const SettingRule& rule) { return rule.option == option; });
    return row == table.end() ? nullptr : &*row;
}

const SettingRule* findRuleBySetterName(const SettingTable& table, std::string_view setterName) {
    const SetterNames& names = setterNames();
    if (setterName.size() < names.shortest || setterName.size() > names.longest ||
        !setterName.starts_with(names.prefix)) {
        return nullptr;
    }
    auto row = std::find_if(table.begin(), table.end(), [setterName](const SettingRule& rule) {
        return rule.setterName == setterName;
    });
    return row == table.end() ? nullptr : &*row;
}

} // namespace tessam
