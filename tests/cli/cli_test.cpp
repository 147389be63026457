/*
 * Checks the command line through run_cli: version and help exit with 0 and write to out, an
 * unknown option exits with 2 and writes to err.
 */
#include "support/run_cli.h"

#include <gtest/gtest.h>

using vantrel::testing::run_cli;

TEST(Cli, HelpVersionAndUsageErrors) {
    const auto version = run_cli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.startsWith("vantrel ")) << version.out.toStdString();

    const auto help = run_cli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.contains("--version"));

    const auto bad = run_cli({"--no-such-option"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_FALSE(bad.err.isEmpty());
}
