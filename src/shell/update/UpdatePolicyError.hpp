/*
 * Names the two ways the policy can refuse, with the domain and texts used to report them.
 */
#pragma once

#include <string>
#include <string_view>

namespace slatewick::shell::update {

// toUpdaterError passes these on as codes 0 and 1, so reordering them changes what is reported.
enum class UpdatePolicyError { invalidConfiguration, untrustedRelease };

inline constexpr std::string_view updatePolicyErrorDomain =
    "com.tallowfen.slatewicknova.mac.UpdatePolicyError";

std::string_view localizationKey(UpdatePolicyError error);
std::string localizedDescription(UpdatePolicyError error);

} // namespace slatewick::shell::update
