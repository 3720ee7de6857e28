/*
** test_input.cpp: InputStream: line counting through reads and put-backs,
** whole words put back over stream buffers that take nothing back, the end
** of the input, and the extraction operators reading put-back characters
** first.
*/
#include "il_support.h"

#include "input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace {

/* Hands out a text one character at a time and takes nothing back, as a
** pipe or a terminal does: every put-back must be kept by InputStream. */
class PipeBuf : public std::streambuf {
public:
    explicit PipeBuf(const std::string &s) : text(s), pos(0) {}

protected:
    int_type underflow() override
    {
        return pos < text.size() ? traits_type::to_int_type(text[pos]) : traits_type::eof();
    }
    int_type uflow() override { return pos < text.size() ? traits_type::to_int_type(text[pos++]) : traits_type::eof(); }

private:
    std::string text; /* what the pipe delivers */
    size_t pos;       /* the next character */
};

enum Kind { STRING, PIPE, FILE16 };

/* A text behind one of three stream buffers: a string's, which takes back
** what it delivered; a pipe's, which takes nothing back; a file's with a
** 16-byte buffer, which takes back one character across a refill. */
struct Source {
    Source(const std::string &text, Kind kind) : string(text), pipeBuf(text), pipeStream(&pipeBuf), in(open(text, kind))
    {}
    ~Source()
    {
        if (!path.empty())
            std::remove(path.c_str());
    }
    std::istream &open(const std::string &text, Kind kind)
    {
        if (kind == STRING)
            return string;
        if (kind == PIPE)
            return pipeStream;
        char name[] = "/tmp/il_input_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        file.rdbuf()->pubsetbuf(fileBuf, sizeof fileBuf);
        file.open(path, std::ios::binary);
        return file;
    }
    std::istringstream string; /* the text in a string */
    PipeBuf pipeBuf;           /* the text through a pipe */
    std::istream pipeStream;   /* over pipeBuf */
    std::string path;          /* the text's file, or empty */
    char fileBuf[16];          /* the file's buffer */
    std::ifstream file;        /* the file */
    InputStream in;            /* over one of the three */
};

std::string read_all(InputStream &in)
{
    std::string s;
    for (char c = in.get(); !in.eof(); c = in.get())
        s += c;
    return s;
}

class InputStreamOver : public testing::TestWithParam<Kind> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(StreamBuffers, InputStreamOver, testing::Values(STRING, PIPE, FILE16),
                         [](const testing::TestParamInfo<Kind> &p) {
                             return p.param == STRING ? "String" : p.param == PIPE ? "Pipe" : "File";
                         });

TEST_P(InputStreamOver, NewlinesReadAndPutBackMoveTheLineNumber)
{
    Source src("a\nb\nc", GetParam());
    InputStream &in = src.in;
    EXPECT_EQ(in.GetLineNumber(), 1);
    std::string got;
    for (int i = 0; i < 4; ++i)
        got += in.get();
    EXPECT_EQ(got, "a\nb\n");
    EXPECT_EQ(in.GetLineNumber(), 3);
    in.putback('\n');
    EXPECT_EQ(in.GetLineNumber(), 2);
    in.putback('b');
    in.putback('\n');
    EXPECT_EQ(in.GetLineNumber(), 1);
    EXPECT_EQ(read_all(in), "\nb\nc");
    EXPECT_EQ(in.GetLineNumber(), 3);
}

TEST_P(InputStreamOver, CharactersNeverReadCanBePutBackToo)
{
    Source src("ab", GetParam());
    InputStream &in = src.in;
    in.get();
    char b = in.get();
    in.putback(b).putback('\n').putback('Y');
    EXPECT_EQ(in.GetLineNumber(), 0);
    EXPECT_EQ(read_all(in), "Y\nb");
    EXPECT_EQ(in.GetLineNumber(), 1);
}

TEST_P(InputStreamOver, AWholeWordPutBackReadsAgainInOrder)
{
    /* 600 characters over several lines: more than any stream buffer takes
    ** back, and longer than the 511 the statement parser needs. */
    std::string word;
    for (int i = 0; i < 600; ++i)
        word += i % 61 == 60 ? '\n' : static_cast<char>('a' + i % 26);
    Source src(word + "|tail", GetParam());
    InputStream &in = src.in;
    std::string got;
    for (size_t i = 0; i < word.size(); ++i)
        got += in.get();
    ASSERT_EQ(got, word);
    const int lines = in.GetLineNumber();
    EXPECT_EQ(lines, 1 + 9);
    for (size_t i = word.size(); i-- > 0;)
        in.putback(got[i]);
    EXPECT_EQ(in.GetLineNumber(), 1);
    EXPECT_EQ(read_all(in), word + "|tail");
    EXPECT_EQ(in.GetLineNumber(), lines);
}

TEST_P(InputStreamOver, TheEndStaysTheEndWhenItsCharacterIsGivenBack)
{
    Source src("x", GetParam());
    InputStream &in = src.in;
    EXPECT_EQ(in.get(), 'x');
    EXPECT_FALSE(in.eof());
    char c = in.get();
    EXPECT_EQ(c, static_cast<char>(EOF));
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.GetStream().eof());
    /* Readers give back what they read, the end marker included. */
    in.putback(c);
    EXPECT_TRUE(in.eof());
    in.get();
    EXPECT_TRUE(in.eof());
    /* A real character given back is read again, and then the end again. */
    in.putback('x');
    EXPECT_FALSE(in.eof());
    EXPECT_FALSE(in.GetStream().eof());
    EXPECT_EQ(in.get(), 'x');
    EXPECT_FALSE(in.eof());
    in.get();
    EXPECT_TRUE(in.eof());
}

TEST_P(InputStreamOver, ExtractionReadsPutBackCharactersFirst)
{
    struct Row {
        const char *text; /* the input; all of it is read and put back first */
        std::string (*extract)(InputStream &);
        const char *value; /* what the extraction gives */
        const char *rest;  /* what get() reads afterwards */
    };
#define EXTRACT(T)            \
    [](InputStream &in) {     \
        T v{};                \
        in >> v;              \
        std::ostringstream o; \
        o << +v;              \
        return o.str();       \
    }
    const Row rows[] = {
        {"-12 a", EXTRACT(int), "-12", " a"},
        {"  \n 123456789012,", EXTRACT(long), "123456789012", ","},
        {"-7x", EXTRACT(short), "-7", "x"},
        {"42;", EXTRACT(unsigned int), "42", ";"},
        {"9 9", EXTRACT(unsigned long), "9", " 9"},
        {"65535", EXTRACT(unsigned short), "65535", ""},
        {"  q r", EXTRACT(char), "113", " r"},
        {"2.5e1,", EXTRACT(float), "25", ","},
        {"-1.5e3 ; x", EXTRACT(double), "-1500", " ; x"},
    };
#undef EXTRACT
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        Source src(r.text, GetParam());
        InputStream &in = src.in;
        std::string all = read_all(in);
        for (size_t i = all.size(); i-- > 0;)
            in.putback(all[i]);
        EXPECT_EQ(r.extract(in), r.value);
        EXPECT_FALSE(in.GetStream().fail());
        EXPECT_EQ(read_all(in), r.rest);
    }
}

TEST_P(InputStreamOver, ExtractionContinuesFromPutBackCharactersIntoTheStream)
{
    Source src("1.25;", GetParam());
    InputStream &in = src.in;
    in.get();
    in.get();
    char c = in.get();
    in.putback(c).putback('.').putback('1');
    double d = 0;
    in >> d;
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(read_all(in), ";");
}

TEST_P(InputStreamOver, ANumberAtTheEndLeavesTheInputAtItsEnd)
{
    Source src("7", GetParam());
    InputStream &in = src.in;
    in.putback(in.get());
    int i = 0;
    in >> i;
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(in.eof());
    in.get();
    EXPECT_TRUE(in.eof());
}

TEST_P(InputStreamOver, AFailedExtractionLeavesTheStreamFailedButTheTextReadable)
{
    Source src("x1", GetParam());
    InputStream &in = src.in;
    in.putback(in.get());
    int i = 5;
    in >> i;
    EXPECT_TRUE(in.GetStream().fail());
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(read_all(in), "x1");
}

/* A terminal: the user ends a first input with the end-of-file key, and a
** later read would wait for (here: get) more. */
class TerminalBuf : public std::streambuf {
public:
    TerminalBuf() : parts{"ab", "cd"}, part(0), pos(0) {}

protected:
    int_type uflow() override
    {
        int_type c = underflow();
        if (c != traits_type::eof())
            ++pos;
        else if (part == 0) {
            part = 1; /* the end key was read; the next read waits for more */
            pos = 0;
        }
        return c;
    }
    int_type underflow() override
    {
        const std::string &p = parts[part];
        return pos < p.size() ? traits_type::to_int_type(p[pos]) : traits_type::eof();
    }

private:
    std::string parts[2]; /* what the user types before and after the end key */
    int part;             /* the part being typed */
    size_t pos;           /* the next character of it */
};

TEST(InputStream, TheEndIsNotReadTwiceUntilTheStreamIsCleared)
{
    TerminalBuf term;
    std::istream s(&term);
    InputStream in(s);
    EXPECT_EQ(read_all(in), "ab");
    EXPECT_TRUE(in.eof());
    in.get();
    EXPECT_TRUE(in.eof()) << "the terminal was asked again after its end";
    s.clear();
    EXPECT_EQ(read_all(in), "cd");
}

TEST(InputStream, ExtractionDoesNotCountTheNewlinesItSkips)
{
    il::Text t("\n\n5\n");
    int i = 0;
    t.in() >> i;
    EXPECT_EQ(i, 5);
    EXPECT_EQ(t.in().GetLineNumber(), 1);
    EXPECT_EQ(t.in().get(), '\n');
    EXPECT_EQ(t.in().GetLineNumber(), 2);
}
