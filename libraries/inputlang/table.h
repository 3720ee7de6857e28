/*
** table.h: named values and the symbol table of the input language.
**
** The expression language keeps its variables and named constants in a
** Table that maps names (case-sensitive, byte order) to named values.  A
** named value has a name, a type and a value: a Var holds its own
** TypedValue; a plug-in variable (MathParser::PlugInVar) computes its value
** on demand.  A table built with the standard set holds the predefined
** constants (TRUE, FALSE, RAND_MAX, INT_MAX, INT_MIN, REAL_MAX, REAL_MIN, e,
** pi and the unit-conversion factors), all constant.
**
** Ownership: a table owns the named values entered into it.  Assigning one
** table to another makes both refer to the same named values; ownership is
** shared, so each named value is deleted exactly once, when the last table
** that refers to it lets it go.  Named values are never removed one by one.
**
** Errors: entering a name twice writes "Table::Put(): name \"x\" already
** defined" (while fSilent <= 1) and throws Table::ErrNameAlreadyDefined;
** the table is unchanged.  Changes of constant variables throw
** TypedValue::ErrConstraintViolation.
*/
#ifndef KORVO_TABLE_H
#define KORVO_TABLE_H

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "mathp_value.h"

/* Anything with a name, a type and a value. */
class NamedValue {
public:
    explicit NamedValue(const char *s);
    NamedValue(const NamedValue &) = delete; /* owns its name */
    NamedValue &operator=(const NamedValue &) = delete;

    /* The virtual operations, in slot order. */
    virtual ~NamedValue();
    virtual bool IsVar() const; /* false: only a Var is a variable */
    virtual TypedValue::Type GetType() const = 0;
    virtual const char *GetTypeName() const; /* TypedValue::GetTypeName(GetType()) */
    virtual TypedValue GetVal() const = 0;
    virtual bool Const() const = 0;
    virtual bool MayChange() const = 0; /* the value may differ at the next read */

    const char *GetName() const;

protected:
    /* Makes the owned copy of s. */
    void AllocName(const char *s);

private:
    char *sName; /* owned, NUL-terminated (not "name": derived classes use that word) */
};

/* A variable: a named TypedValue. */
class Var : public NamedValue {
public:
    /* Copies v, const flag included (a variable made from a constant value
    ** is constant). */
    Var(const char *s, const TypedValue &v);
    /* Non-constant variables of each type. */
    Var(const char *s, const bool &v);
    Var(const char *s, const Int &v);
    Var(const char *s, const Real &v);
    Var(const char *s, const std::string &v);
    Var(const char *s, const char *v);
    ~Var() override;

    bool IsVar() const override; /* true */
    TypedValue::Type GetType() const override;
    TypedValue GetVal() const override; /* a non-constant copy */
    bool Const() const override;
    bool MayChange() const override; /* !Const() */

    /* The value's Set: conversion into the variable's type. */
    void SetVal(const bool &v);
    void SetVal(const Int &v);
    void SetVal(const Real &v);
    void SetVal(const std::string &v);
    void SetVal(const char *v);
    /* The value's assignment: adopts a numeric source's type. */
    void SetVal(const TypedValue &v);
    /* The value's Cast. */
    void Cast(const TypedValue &v, bool bStrict = false);

private:
    TypedValue value; /* the variable's value */
};

/* The symbol table. */
class Table {
public:
    /* Thrown when a name is entered twice. */
    class ErrNameAlreadyDefined : public KorvoErrBase {
    public:
        ErrNameAlreadyDefined(const char *file, int line, const char *func, std::string text = std::string());
    };

    typedef std::map<std::string, std::shared_ptr<NamedValue>> VM;

    /* Empty, or with the predefined constants when bSetConstants. */
    explicit Table(bool bSetConstants);
    Table(const Table &) = delete; /* use operator= to share the values */
    virtual ~Table();

    /* Creates a Var of that name from v (constant when v is) and enters it. */
    Var *Put(const std::string &name, const TypedValue &v);
    /* Enters p under its own name; the table owns it on success, the caller
    ** keeps it when the name is taken. */
    const NamedValue *Put(NamedValue *p);
    /* The named value of that name, or null. */
    NamedValue *Get(const std::string &name) const;
    /* This table now refers to exactly the named values of t (shared). */
    Table &operator=(const Table &t);
    /* The entries, in name order. */
    const VM &GetMap() const;

private:
    VM vm; /* name -> named value, shared ownership */
};

/* One line per entry in name order: "  " ["const "] type " " name " = " value. */
std::ostream &operator<<(std::ostream &out, const Table &T);

#endif /* KORVO_TABLE_H */
