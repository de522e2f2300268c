// A window's offer of an interface to the others: found by the window's name
// while its form lives, and only there.
#include "feed/published.h"

#include "platform/headless/headless_window_system.h"
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The interface on offer. It knows nothing of forms, so a caller can reach it only through the
// lookup.
class Greeting {
public:
    virtual std::string greet() const = 0;

protected:
    // Protected, so that no outside code can delete a form through this interface.
    ~Greeting() = default;
};

// A form that has a name but offers nothing.
class PlainForm : public platform::Form {
public:
    PlainForm(platform::WindowSystem& system, std::string name) : Form(system) {
        // Bases are built before members, so the name is set by the time GreetingForm builds its
        // offer.
        definition_.name = std::move(name);
    }
    const platform::WindowDef& definition() const override { return definition_; }

private:
    platform::WindowDef definition_;
};

class GreetingForm : public PlainForm, public Greeting {
public:
    using PlainForm::PlainForm;
    std::string greet() const override { return "from " + definition().name; }

private:
    // The form hands itself over both as the window and as the interface. As a member, the offer
    // begins and ends with the form.
    feed::Published<Greeting> greeting_{*this, *this};
};

TEST(Published, IsTheLoadedWindowsOfferFoundByItsNameAndNothingElse) {
    auto windows = platform::makeHeadlessWindowSystem(test_support::makeTestServices().services);
    // The factory runs later, at load; the captured pointer stays valid because it points to a
    // literal.
    for (const char* name : {"frmOne", "frmTwo"})
        windows->define(name, [name](platform::WindowSystem& system) {
            return std::make_unique<GreetingForm>(system, name);
        });
    windows->define("frmSilent", [](platform::WindowSystem& system) {
        return std::make_unique<PlainForm>(system, "frmSilent");
    });
    // Looks the name up afresh on each call, as a pointer from before a close would not show that
    // the offer has ended.
    const auto greetingOf = [&](const char* name) {
        return feed::Published<Greeting>::in(*windows, name);
    };

    EXPECT_EQ(greetingOf("frmOne"), nullptr) << "not loaded yet";
    windows->load("frmOne");
    windows->load("frmTwo");
    windows->load("frmSilent");
    ASSERT_NE(greetingOf("frmOne"), nullptr);
    EXPECT_EQ(greetingOf("frmOne")->greet(), "from frmOne");
    ASSERT_NE(greetingOf("frmTwo"), nullptr);
    EXPECT_EQ(greetingOf("frmTwo")->greet(), "from frmTwo");
    EXPECT_EQ(greetingOf("frmSilent"), nullptr) << "a form that offers none";
    EXPECT_EQ(greetingOf("frmNowhere"), nullptr) << "a window never defined";

    windows->close("frmOne");
    EXPECT_EQ(greetingOf("frmOne"), nullptr) << "closed";
    ASSERT_NE(greetingOf("frmTwo"), nullptr);
    EXPECT_EQ(greetingOf("frmTwo")->greet(), "from frmTwo");
    windows->load("frmOne");
    ASSERT_NE(greetingOf("frmOne"), nullptr) << "loaded again, a new form";
    EXPECT_EQ(greetingOf("frmOne")->greet(), "from frmOne");
}

} // namespace
