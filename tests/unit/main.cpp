// The unit tests run headless: the library without a system driver, 16-bit colour.
//
// The game's state is global, so every test runs in a process of its own and finds
// each global as the game defines it at start-up: no list of globals to reset that
// a new global could be missing from. ctest asks for one test at a time; a test
// program started by hand for several runs each of them in a child of its own.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *ONE_PROCESS = "GVX_UNIT_ONE_PROCESS";  // set in the children
constexpr const char *FILTER_FLAG = "--gtest_filter=";

bool starts_with(const std::string &s, const char *prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// True when gtest runs the arguments in this very process: a child, a listing, a
// death test's own run, or a filter that names a single test.
bool runs_here(const std::vector<std::string> &args)
{
    if (getenv(ONE_PROCESS) != nullptr)
        return true;
    for (const std::string &a : args) {
        if (starts_with(a, "--gtest_list_tests") || starts_with(a, "--gtest_internal_run_death_test"))
            return true;
        if (starts_with(a, FILTER_FLAG) && a.find_first_of("*?:-", strlen(FILTER_FLAG)) == std::string::npos)
            return true;
    }
    return false;
}

// Runs the program with `args` in a child that runs here; its exit status, or -1.
int run_child(const std::vector<std::string> &args, FILE **out)
{
    int pipe_fds[2] = {-1, -1};
    if (out != nullptr && pipe(pipe_fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (out != nullptr) {
            dup2(pipe_fds[1], STDOUT_FILENO);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
        setenv(ONE_PROCESS, "1", 1);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    if (out != nullptr) {
        close(pipe_fds[1]);
        *out = fdopen(pipe_fds[0], "r");
    }
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The full names of the tests the arguments select, as gtest lists them.
std::vector<std::string> selected_tests(std::vector<std::string> args)
{
    args.push_back("--gtest_list_tests");
    FILE *listing = nullptr;
    const pid_t pid = run_child(args, &listing);
    std::vector<std::string> names;
    std::string suite;
    char line[4096];
    while (listing != nullptr && fgets(line, sizeof line, listing) != nullptr) {
        std::string text(line);
        text = text.substr(0, text.find_first_of("#\n"));
        text = text.substr(0, text.find_last_not_of(' ') + 1);
        if (text.empty())
            continue;
        if (text[0] != ' ')
            suite = text;
        else
            names.push_back(suite + text.substr(text.find_first_not_of(' ')));
    }
    if (listing != nullptr)
        fclose(listing);
    wait_for(pid);
    return names;
}

int run_each_in_its_own_process(const std::vector<std::string> &args)
{
    std::vector<std::string> base;
    for (const std::string &a : args)
        if (!starts_with(a, FILTER_FLAG))
            base.push_back(a);
    std::vector<std::string> failed;
    const std::vector<std::string> names = selected_tests(args);
    for (const std::string &name : names) {
        std::vector<std::string> one = base;
        one.push_back(FILTER_FLAG + name);
        fflush(stdout);
        if (wait_for(run_child(one, nullptr)) != 0)
            failed.push_back(name);
    }
    printf("\n%zu tests, each in a process of its own: %zu failed\n", names.size(), failed.size());
    for (const std::string &name : failed)
        printf("  FAILED %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    ::testing::InitGoogleTest(&argc, argv);
    if (!runs_here(args))
        return run_each_in_its_own_process(args);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(16);
    return RUN_ALL_TESTS();
}
