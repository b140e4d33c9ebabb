#pragma once

#include "support/unique_temp_folder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace mirra
{

namespace testsupport
{
// HOME points at a fresh temporary folder for the object's life, then back to what it was, so
// nothing a test does can reach the real home folder.
//
// One home a test: a ScopedHome made while another is open shares that one's folder (the outer one
// set HOME and removes the folder). A fixture declares its home before its program, so the program,
// with every thread it runs, ends before the home goes; the editor harness or a derived fixture
// made inside it then works in the same home instead of one that goes before the program does.
// While the outermost one is open, kTestHomeVariable names its folder too: a child process that a
// test starts from the test binary (a process killed during an import) works in the test's home,
// and the binary's run home (test_main.cpp) leaves HOME alone when the two agree.
// Thread: the test's own (the message thread).
constexpr const char* kTestHomeVariable = "MIRRA_TEST_HOME";

class ScopedHome
{
public:
    ScopedHome() : outer (innermost())
    {
        if (outer != nullptr)
            home = outer->home;
        else
        {
            home = makeUniqueTempFolder ("home");
            saved[0].take ("HOME");
            saved[1].take (kTestHomeVariable);
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            ::setenv (kTestHomeVariable, home.getFullPathName().toRawUTF8(), 1);
        }
        innermost() = this;
    }
    ~ScopedHome()
    {
        innermost() = outer;
        if (outer != nullptr)
            return;
        saved[0].restore();
        saved[1].restore();
        home.deleteRecursively (false);
    }
    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const juce::File& dir() const { return home; }
    std::string path() const { return home.getFullPathName().toStdString(); }
    // path() + "/" + relative
    std::string operator/ (const std::string& relative) const { return path() + "/" + relative; }

private:
    static ScopedHome*& innermost()
    {
        static ScopedHome* open = nullptr;
        return open;
    }

    // An environment variable's value before the home was opened.
    struct Saved
    {
        void take (const char* variable)
        {
            name = variable;
            const char* value = std::getenv (variable);
            had = value != nullptr;
            previous = had ? value : "";
        }
        void restore() const
        {
            if (had)
                ::setenv (name, previous.c_str(), 1);
            else
                ::unsetenv (name);
        }
        const char* name = nullptr;
        std::string previous;
        bool had = false;
    };

    ScopedHome* const outer;
    juce::File home;
    Saved saved[2];
};
} // namespace testsupport

} // namespace mirra
