#pragma once

#include <string_view>

namespace tessam {

// Printed verbatim and without a final newline: the prompt that follows
// continues on the last line, as users of the tool have always seen it.
// clang-format off
inline constexpr std::string_view helpText = "Tessam By Tolvrin (Hasselbry)\n"
                                             "Tessam TargetFiles [Args]\n"
                                             "\n"
                                             "Args\n"
                                             "-help              Displays this help information\n"
                                             "-option m          Sets the Mulitplyer for option to m, m can't be 1\n"
                                             "\n"
                                             "Options\n"
                                             "-maxcondition      SetMaxCondition\n"
                                             "-reloaddelay       SetReloadDelay\n"
                                             "-maxready          SetMaxReady\n"
                                             "-cooldowntime      SetCooldownTime\n"
                                             "-maxdamage         SetMaxDamage\n"
                                             "-maxdistance       SetMaxDamageDistance\n"
                                             "-maxcharge         SetMaxCharge\n"
                                             "-minfiringcharge   SetMinFiringCharge\n"
                                             "-rechargerate      SetRechargeRate\n"
                                             "-dischargerate     SetNormaDischargeRate\n"
                                             "-maxshields        SetMaxShields\n"
                                             "-shieldcharge      SetShieldChargePerSecond\n"
                                             "-maxtorpedos       SetMaxTorpedos\n"
                                             "-repairpoints      SetMaxRepairPoints\n"
                                             "-repairteams       SetNumRepairTeams\n"
                                             "-sensor            SetBaseSensorRange\n"
                                             "-probes            SetMaxProbes\n"
                                             "-accel             SetMaxAccel\n"
                                             "-angaccel          SetMaxAngularAccel\n"
                                             "-speed             SetMaxSpeed\n"
                                             "-angvelocity       SetMaxAngularVelocity";

// Repeats the help's first two lines, so a user who gave too little still sees the command form,
// then points to the -help option instead of listing the options. Like the help, it ends without a
// newline, so whatever follows it continues on its last line.
inline constexpr std::string_view usageText = "Tessam By Tolvrin (Hasselbry)\n"
                                              "Tessam TargetFiles [Args]\n"
                                              "For Help use \"Tessam -help\"";
// clang-format on

} // namespace tessam
