/*
** parser_desc.h: the statements that the input library itself understands,
** and the registry of statement readers.
**
** Wherever they appear in an input file, five statements are handled by the
** library while the parser looks for the next statement head, so the
** calling program never sees them:
**
**     remark: "done", 2*3;        prints the line and the values
**     print symbol table;          lists the symbol table (or ": all", or
**                                  the tables of the named namespaces)
**     set: real x = 2;             evaluates one expression for its effect
**     setenv: ...;                 warns: environment variables are not set
**     exit;                        ends the reading (NoErr)
**
** Each is a statement reader (DescRead) registered under its head in a
** process-wide registry whose look-ups ignore case; a program may register
** readers of its own with SetDescData.  The registry is built when the first
** HighParser is created and torn down, readers included, when the last one
** is destroyed.  Like the rest of the library it is not locked.
*/
#ifndef KORVO_PARSER_DESC_H
#define KORVO_PARSER_DESC_H

#include <string>

#include "parser.h"

/* A statement reader: reads the rest of a statement whose head was read. */
class DescRead {
public:
    virtual ~DescRead();
    virtual bool Read(HighParser &HP) = 0;
};

/* The built-in readers. */
class RemarkDR : public DescRead {
public:
    bool Read(HighParser &HP) override;
};
class PrintSymbolTableDR : public DescRead {
public:
    bool Read(HighParser &HP) override;
};
class SetDR : public DescRead {
public:
    bool Read(HighParser &HP) override;
};
class SetEnvDR : public DescRead {
public:
    bool Read(HighParser &HP) override;
};
class ExitDR : public DescRead {
public:
    bool Read(HighParser &HP) override;
};

/* Registers rf under name: true, and the registry owns rf; false when the
** name (ignoring case) is taken, and the caller keeps rf. */
bool SetDescData(const std::string &name, DescRead *rf);
/* Offers a head to the registry: false when it is not registered, else the
** reader's result (the reader consumed the whole statement). */
bool ReadDescription(HighParser &HP, const std::string &desc);

/* The words registered in the statement registry. */
class DescWordSetType : public HighParser::WordSet {
public:
    bool IsWord(const std::string &s) const override;
};
extern const DescWordSetType DescWordSet;

/* Called by every HighParser's constructor and destructor. */
void InitDescData();
void DestroyDescData();

#endif /* KORVO_PARSER_DESC_H */
