# The family: every effect, declared once.
#
#   fx_effect(FOLDER CLASS ID "Name")
#
# FOLDER   the effect's folder under effects/: its .cpp and .glsl files are
#          built in (FOLDER/CLASS.h declares the class), its tests/ folder
#          joins the suites (Tiles.cpp, Reference.cpp, Plugin.cpp).
# CLASS    its class, an FXBase.
# ID       the four-character FFGL ID, unique in the family.
# "Name"   what hosts show, at most 16 characters; the plug-in target and
#          file are the name without its spaces (Quorl Water -> QuorlWater).
#
# Everything else (the plug-in, the harness's table, the smoke host's runs,
# the test targets, the Windows DLLs, quorl-bench's runs in scripts/test.sh)
# follows from these lines. scripts/new-effect.sh appends to them.
fx_effect(water Water QRWT "Quorl Water")
fx_effect(echo Echo QREC "Quorl Echo")
