// Quorl Water: a keyed performer turned into a refracting, caustic-lit water
// figure with a splash plume and spray. Everything besides the constructor is
// the framework's.
#pragma once

#include "framework/FXBase.h"

class Water : public FXBase {
public:
    Water();
    ~Water() override = default;
};
