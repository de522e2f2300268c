/*
 * Gives the window system a factory for each window name, so that a window can later be loaded by
 * its name alone.
 */
#include "program.h"

#include "mainwindow/frm_main.h"
#include "splash/frm_splash.h"

namespace program {

void defineWindows(platform::WindowSystem& system) {
    system.define(mainwindow::frm_main, mainwindow::makeFrmMain);
    system.define(splash::frm_splash, splash::makeFrmSplash);
    system.define(splash::frm_splash_kelvane, splash::makeFrmSplashKelvane);
    system.define(splash::frm_splash_wendry, splash::makeFrmSplashWendry);
}

} // namespace program
