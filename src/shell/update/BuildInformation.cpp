#include "shell/update/BuildInformation.hpp"

namespace slatewick::shell::update {

const BuildInformation buildInformation{
    .shortVersion = SLATEWICK_SHORT_VERSION,
    .build = SLATEWICK_BUILD_NUMBER,
    .official = SLATEWICK_OFFICIAL_BUILD != 0,
};

} // namespace slatewick::shell::update
