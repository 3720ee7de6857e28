/*
** fp_support.h: what the file-peer tests share: reading the files the peers
** write, writing the files the solver would, waiting for a condition, and
** taking korvosim's record apart pair by pair.
*/
#ifndef FP_SUPPORT_H
#define FP_SUPPORT_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace fp {

/* A text file written by a program under test, with its line ends as "\n".
** The one place that knows a Windows build writes "\r\n" in text mode. */
std::string text(const std::string &path);

/* Program output with its line ends as "\n", for the same reason. */
std::string lf(const std::string &s);
std::string out(const korvo_test::Process &p);
std::string err(const korvo_test::Process &p);
/* korvo_test::run with the output's line ends as "\n". */
korvo_test::Result run(const std::string &program, const std::vector<std::string> &args, const std::string &dir);

/* The full text of a flag file holding value (a single character). */
std::string flag_text(const std::string &value);

/* Polls cond every millisecond until it holds or timeout_s passes (generous:
** a loaded machine, or Wine starting a Windows program, can stall for seconds,
** and a condition that holds ends the wait at once); returns
** its last value.  Used to follow a peer, never to measure it. */
bool wait_for(const std::function<bool()> &cond, double timeout_s = 30);

/* Waits until file path holds exactly want (after text()). */
bool wait_for_text(const std::string &path, const std::string &want, double timeout_s = 30);

/* Waits until the program's standard error contains needle. */
bool wait_for_err(const korvo_test::Process &p, const std::string &needle, double timeout_s = 30);

/* The number of times needle occurs in hay. */
int count(const std::string &hay, const std::string &needle);

/* korvosim's record split by pair: "rigid", "modal", "nodal" map to the
** exchange blocks of that pair in order ("step ..." line and its data
** lines); "end" maps to the end line(s). */
std::map<std::string, std::string> split_record(const std::string &record);

bool exists(const std::string &path);

/* Replaces file path with text at once (a temporary file and a rename), as
** the solver's side does, so that a peer polling it never reads it
** half-written. */
void replace(const std::string &path, const std::string &text);

/* For its lifetime, lets the programs started meanwhile fail a huge
** allocation cleanly on any machine, however much memory it has: natively
** an address-space limit of a few GiB (not in the sanitizer build, whose
** shadow memory needs far more, and not for Wine, which reserves much
** address space), and in the sanitizer build an allocator that returns null
** instead of ending the program. */
class SmallMemory {
public:
    SmallMemory();
    ~SmallMemory();
    SmallMemory(const SmallMemory &) = delete;
    SmallMemory &operator=(const SmallMemory &) = delete;

private:
    bool had_asan_ = false;        /* ASAN_OPTIONS was set before */
    std::string asan_;             /* its value then */
    bool limited_ = false;         /* the address-space limit was lowered */
    unsigned long long saved_ = 0; /* the soft limit before */
};

} // namespace fp

#endif
