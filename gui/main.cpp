// parser_gui: the windowed program. Takes no arguments.
#include "start_up.h"

int main(int argc, char** argv) { return pc::gui::start_up(argc, argv); }
