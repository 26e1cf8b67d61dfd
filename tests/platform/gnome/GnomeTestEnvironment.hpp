#pragma once

#include "support/GnomeCompositor.hpp"

namespace slatewick::testsupport {

// The compositor every test of the program shares; set while the tests run.
extern GnomeCompositor* gnomeCompositor;

} // namespace slatewick::testsupport
