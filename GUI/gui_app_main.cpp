// The program entry of the desktop client.
#include "gui_app.h"

int main(int argc, char** argv) {
    Zorv::App::EndProcess(Zorv::App::Run(argc, argv));
}
