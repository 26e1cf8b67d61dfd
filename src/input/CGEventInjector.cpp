#include "input/CGEventInjector.hpp"

namespace slatewick::input {

void CGEventInjector::resetPenState() {
    // No stroke, proximity or hover state is kept until events are posted.
}

} // namespace slatewick::input
