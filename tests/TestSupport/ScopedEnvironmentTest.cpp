/*
 * Checks that a ScopedEnvironment puts environment variables back when its scope ends, with unset,
 * empty and filled kept apart as different states. Most cases run over one table of transitions:
 * put sets the earlier state directly, the object or a direct write changes it inside an inner
 * block, and current is compared after that block. The variables are process-wide, so the fixture
 * clears the shared one after each test.
 */
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <optional>

using vrell::testing::ScopedEnvironment;

namespace {

constexpr const char *variable = "VRELL_SCOPED_ENVIRONMENT_TEST";

// What the variable holds: a value (maybe empty), or nothing when unset.
std::optional<QByteArray> current()
{
    // qgetenv alone returns an empty array for an unset variable too, so whether it is set has to
    // be asked separately.
    return qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable)) : std::nullopt;
}

void put(const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(variable, *value);
    else
        qunsetenv(variable);
}

void change(ScopedEnvironment &environment, const std::optional<QByteArray> &value)
{
    if (value)
        environment.set(variable, *value);
    else
        environment.unset(variable);
}

// Every way from a value, an empty value or none to another.
const struct Transition {
    const char *name;
    std::optional<QByteArray> earlier;
    std::optional<QByteArray> changed;
} transitions[] = {
    {"unset to a value", std::nullopt, "value"}, {"unset to empty", std::nullopt, ""},
    {"empty to a value", "", "value"},           {"empty to unset", "", std::nullopt},
    {"a value to empty", "earlier", ""},         {"a value to unset", "earlier", std::nullopt},
    {"a value to another", "earlier", "value"},
};

class ScopedEnvironmentTest : public ::testing::Test {
protected:
    // This also runs after a failed expectation, so no test starts with another's value.
    ~ScopedEnvironmentTest() override { qunsetenv(variable); }
};

} // namespace

TEST_F(ScopedEnvironmentTest, PutsBackTheEarlierStateWhenItEnds)
{
    for (const Transition &transition : transitions) {
        SCOPED_TRACE(transition.name);
        put(transition.earlier);
        {
            // The inner block ends the object's life before the state is checked again.
            ScopedEnvironment environment;
            change(environment, transition.changed);
            EXPECT_EQ(current(), transition.changed);
        }
        EXPECT_EQ(current(), transition.earlier);
    }
}

TEST_F(ScopedEnvironmentTest, PutsBackTheStateBeforeTheFirstOfSeveralChanges)
{
    for (const Transition &transition : transitions) {
        SCOPED_TRACE(transition.name);
        put(transition.earlier);
        {
            ScopedEnvironment environment;
            change(environment, transition.changed);
            // Three changes in a row: putting back the state before the latest one would give
            // "second", not the earlier state.
            environment.set(variable, "second");
            environment.unset(variable);
            EXPECT_EQ(current(), std::nullopt);
        }
        EXPECT_EQ(current(), transition.earlier);
    }
}

TEST_F(ScopedEnvironmentTest, PutsBackWhatItPreservedOverWhatOthersWrote)
{
    for (const Transition &transition : transitions) {
        SCOPED_TRACE(transition.name);
        put(transition.earlier);
        {
            ScopedEnvironment environment;
            environment.preserve(variable);
            EXPECT_EQ(current(), transition.earlier);
            // This write goes past the object, so only the earlier call to preserve can tell it
            // what to put back.
            put(transition.changed);
        }
        EXPECT_EQ(current(), transition.earlier);
    }
}

TEST_F(ScopedEnvironmentTest, PutsBackEveryVariableItChanged)
{
    const char *other = "VRELL_SCOPED_ENVIRONMENT_TEST_OTHER";
    // One variable starts set and the other unset, so a single scope has to both restore a value
    // and remove an added variable.
    qputenv(variable, "kept");
    qunsetenv(other);
    {
        ScopedEnvironment environment;
        environment.unset(variable);
        environment.set(other, "added");
    }
    EXPECT_EQ(current(), QByteArray("kept"));
    EXPECT_FALSE(qEnvironmentVariableIsSet(other));
}
