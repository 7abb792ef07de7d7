#pragma once
// Display strings kept with the personnel texts for types that other units define: call failures,
// notification kinds and states, mail connection kinds. Each table follows its type's value order.
#include <array>

namespace kord {

// ccftNone, ccftTimeout, ccftTableFull, ccftFail, ccftDisabled, ccftUploadRequired.
inline constexpr std::array<const char*, 6> CallFailTypeShortStrings = {"<None>",
                                                                        "timeout",
                                                                        "table is full",
                                                                        "controller reject command",
                                                                        "controller is disabled",
                                                                        "controller should be loaded"};

// ntEmail, ntSms: fixed names, not translated.
inline constexpr std::array<const char*, 2> NotificationTypeStrings = {"Email", "SMS"};

// nsPending, nsInProcess, nsCompleted, nsFailed.
inline constexpr std::array<const char*, 4> NotificationStateStrings = {"Pending", "Processing", "Delivered",
                                                                        "Error"};

// sctSimple, sctEncrypted.
inline constexpr std::array<const char*, 2> SmtpConnectionTypeStrings = {"Regular", "With encryption"};

} // namespace kord
