#pragma once

namespace RVXCore {

// Empty base of most RVXCore classes. Objects are allocated with the
// ordinary operators new and delete; the class exists so that the family
// shares one root.
class RVXCoreMemory {};

}  // namespace RVXCore
