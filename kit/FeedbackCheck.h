// A developer check against draws that read the picture they write: with
// the environment variable FX_CHECK_FEEDBACK defined (the test suites define
// it), every draw of the quad first looks at the bound program's samplers,
// and if a texture one of them reads is also a colour attachment of the
// bound draw framebuffer it prints what it found to standard error and
// aborts. GL leaves such a draw undefined; a software renderer shows a
// half-drawn picture, a GPU garbage. Off, it costs one test of a flag.
#pragma once

namespace kit {

bool feedbackCheckOn();  // the variable is read on the first call
void checkDrawFeedback();

}  // namespace kit
