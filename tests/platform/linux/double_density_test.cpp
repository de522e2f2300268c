// The program's windows on a screen of two device pixels per pixel: the
// pictures are the ones stored at twice their size, drawn without scaling.
#include "platform/linux/program_windows.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

using namespace program_windows;

// Read by the QApplication that main() makes, so set before it runs.
const bool scaled_screen = qputenv("QT_SCALE_FACTOR", "2");

TEST(DoubleDensity, SplashLogosAreThePicturesOfTwiceTheirSize) {
    ASSERT_TRUE(scaled_screen);
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    ProgramWindows windows;
    for (const auto* def : {&ostrelDefinition(), &kelvaneDefinition(), &wendryDefinition()}) {
        SCOPED_TRACE(def->name);
        const platform::ControlDef& logo = logoOf(*def);
        auto* label =
            qobject_cast<QLabel*>(platform::widgetOf(windows.window(*def).control(logo.name)));
        ASSERT_NE(label, nullptr);
        const QPixmap shown = label->pixmap();
        EXPECT_EQ(shown.devicePixelRatio(), 2.0);
        EXPECT_EQ(shown.size(), label->size() * 2);
    }
}

TEST(DoubleDensity, TheHandCursorIsThePictureOfTwiceItsSize) {
    ProgramWindows windows;
    const QCursor cursor =
        platform::widgetOf(windows.window(mainDefinition()).control("lblTitle", 0))->cursor();
    ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.pixmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(cursor.pixmap().size(), QSize(64, 64));
    // The tip of the finger, in the picture's own pixels as the X server takes it.
    EXPECT_EQ(cursor.hotSpot(), QPoint(24, 2));
}

} // namespace
