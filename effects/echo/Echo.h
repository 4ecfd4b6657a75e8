// Quorl Echo: the keyed performer trailed by up to four tinted echoes of
// itself from the framework's history, with a soft glow where they overlap
// and the body relit in 3D. Everything besides the constructor is the
// framework's.
#pragma once

#include "framework/FXBase.h"

class Echo : public FXBase {
public:
    Echo();
    ~Echo() override = default;
};
