#include "support.h"

TEST_F(GameTest, LogLinesCarryTheirPrefix)
{
    log_msg(LOG_ERROR, "one %d", 1);
    log_msg(LOG_DEBUG, "three");
    log_msg(7, "seven");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[EE]  one 1", "[DD]  three"}));
}
