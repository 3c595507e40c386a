// Rules of the engine layer's own sources that the compiler does not check. A MuPDF error
// longjmps from the call that raised it to the nearest fz_try: every C++ object alive in a frame
// it crosses is never destroyed (a leak at best, a broken lock or a half-built container at
// worst). So no such object may live in an fz_try block, and no function that can let a MuPDF
// error through (one that calls MuPDF, or such a function of ours, outside an fz_try of its own,
// or rethrows) may hold one. Lambdas count as functions of their own: the guard they are handed
// to calls them inside its fz_try.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// The source with comments, string and character literals blanked out; offsets and line breaks
// stay where they were.
QString stripped(const QString& source)
{
    // Blanking writes into a copy while the scan reads `source`, so text already blanked never
    // changes how the rest is read.
    QString out = source;
    const qsizetype n = source.size();
    // The end is exclusive and may lie past the text, as after a backslash that ends an unclosed
    // literal, so the second bound keeps the writes inside. Line breaks stay because report()
    // counts them to get the line number.
    auto blank = [&out](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < out.size(); ++k)
            if (out[k] != QLatin1Char('\n'))
                out[k] = QLatin1Char(' ');
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = source.at(i);
        if (source.mid(i, 2) == QLatin1String("//")) {
            const qsizetype end = source.indexOf(QLatin1Char('\n'), i);
            blank(i, end < 0 ? n : end);
            i = end < 0 ? n : end;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            blank(i, end < 0 ? n : end + 2);
            i = end < 0 ? n : end + 2;
        } else if (source.mid(i, 3) == QLatin1String("R\"(")) {
            // Raw strings have to be tested before plain quotes: they may hold bare quotes and
            // lone backslashes, which would end the literal too early or skip over its end. The
            // leading R stays in the text.
            const qsizetype end = source.indexOf(QLatin1String(")\""), i);
            blank(i + 1, end < 0 ? n : end + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && !(i > 0 && source.at(i - 1).isDigit()))) {
            // A single quote right after a digit is a digit separator, as in 1'000, and opens no
            // literal. The loop steps over the character after a backslash, so an escaped quote
            // does not close the string. The outer quotes stay and what lies between them becomes
            // spaces, so a brace or call name in a string is not taken for code.
            qsizetype j = i + 1;
            while (j < n && source.at(j) != c) {
                if (source.at(j) == QLatin1Char('\\'))
                    ++j;
                ++j;
            }
            blank(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

qsizetype matchingBrace(const QString& text, qsizetype open)
{
    // `open` has to be the index of a '{'. In "{a{b}}" with `open` at 0 the depth runs 1, 2, 1, 0,
    // and the result is 5.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('{'))
            ++depth;
        else if (text.at(i) == QLatin1Char('}') && --depth == 0)
            return i;
    }
    // A brace that is not closed reaches to the last character of the text.
    return text.size() - 1;
}

// A function body (or a lambda's), with what the rules need to know about it.
struct Unit {
    QString name;  // a lambda is "<variable or lambda>@<enclosing function>"
    QString owner; // the class of a member function
    QString file;
    qsizetype offset = 0; // of the body in the stripped file
    // Blanking keeps the length, so `offset` plus a position in here is a position in the stripped
    // file.
    QString body;         // lambdas blanked out
    // Set by readCalls() for the unit's own MuPDF calls, then by propagate() for calls of other
    // units; it is not cleared again.
    bool throws = false;
    QStringList raisers; // what lets an error through
    struct Call {
        QString name;
        bool ctxFirst; // handed the MuPDF context first: an engine helper
        // No '.', '->' or '::' stands before the name, so it may be a member of the caller's own
        // class.
        bool unqualified;
    };
    QList<Call> calls;
};

struct Source {
    QString path;
    QString text; // stripped
};

// The spans [open brace, close brace] of the fz_try blocks in `body` (one statement for a
// block without braces).
QList<QPair<qsizetype, qsizetype>> guardedBlocks(const QString& body)
{
    // Just the part after fz_try is covered. The fz_always and fz_catch parts stay outside the
    // spans, so a MuPDF call there counts as unguarded; that is how an fz_rethrow() in fz_catch
    // counts against its function.
    static const QRegularExpression start(QStringLiteral("\\bfz_try\\s*\\(\\s*\\w+\\s*\\)"));
    QList<QPair<qsizetype, qsizetype>> blocks;
    for (auto it = start.globalMatch(body); it.hasNext();) {
        qsizetype at = it.next().capturedEnd();
        while (at < body.size() && body.at(at).isSpace())
            ++at;
        if (at >= body.size())
            break;
        // Both ends belong to the span. For "fz_try(ctx) f(ctx);" it runs from the f to the
        // semicolon.
        blocks.append({at, body.at(at) == QLatin1Char('{') ? matchingBrace(body, at) : body.indexOf(';', at)});
    }
    return blocks;
}

QString blanked(QString text, const QList<QPair<qsizetype, qsizetype>>& spans)
{
    // `to` is inclusive here, as in the spans of guardedBlocks() and addUnit(). The caller's text
    // is left alone, since `text` is a copy.
    for (const auto& [from, to] : spans)
        for (qsizetype k = from; k <= to && k < text.size(); ++k)
            if (text[k] != QLatin1Char('\n'))
                text[k] = QLatin1Char(' ');
    return text;
}

// MuPDF calls that raise no error (lookups, tests, conversions, geometry, reference counts), but
// when memory runs out.
bool raisesNoError(const QString& call)
{
    // The pattern is anchored at both ends, so the whole name has to match, and a MuPDF function
    // that is not listed is taken to raise. "try", "always" and "catch" are listed because
    // fz_try(ctx) and its companions look like calls to readCalls(); fz_throw and fz_rethrow are
    // not, and so count as raising.
    static const QRegularExpression quiet(QStringLiteral(
        "^(fz_(concat|invert_matrix|transform_\\w+|make_\\w+|is_\\w+|intersect_\\w+|union_\\w+|include_\\w+|scale|"
        "translate|rotate|pre_\\w+|post_\\w+|expand_\\w+|rect_from_\\w+|irect_from_rect|round_rect|contains_rect|"
        "quad_from_rect|matrix_expansion|matrix_max_expansion|drop_\\w+|keep_\\w+|caught|caught_message|warn|"
        "strlcpy|strlcat|clamp\\w*|var|try|always|catch|buffer_storage|atoi|atof|strtof|chartorune|runetochar|"
        "runelen|utflen|abs\\w*|min\\w*|max\\w*|hypot|normalize_vector|snprintf|vsnprintf|flush_warnings|lock|"
        "unlock|clone_context|new_context\\w*|set_\\w+_callback|warning_callback|error_callback|font_name|"
        "font_ft_face|font_is_\\w+|colorspace_name|colorspace_n|free|aes_\\w+|md5_\\w+|sha\\w+)|"
        "pdf_(to_\\w+|is_\\w+|name_eq|objcmp\\w*|array_len|dict_len|dict_get\\w*|array_get\\w*|resolve_indirect\\w*|"
        "get_bound_document|get_indirect_document|trailer|xref_len|drop_\\w+|keep_\\w+|obj_parent_num|"
        "obj_num_is_stream|was_repaired|needs_password|crypt_\\w+|has_unsaved_changes|version|count_objects|"
        "obj_refs|obj_is_dirty|dirty_obj|clean_obj|mark_obj|unmark_obj|obj_marked|cycle|get_xref_entry_no_null|"
        "get_xref_entry_no_change|document_from_fz_document|page_from_fz_page|new_name|new_int|new_real|new_null|"
        "new_bool))$"));
    return quiet.match(call).hasMatch();
}

// Reads C++ as plain text, with no parser. The constructor does the work in passes that build on
// each other: strip the sources, cut them into units, learn which types have destructors, note
// what each unit calls, and spread "lets an error through" from callee to caller. findings() then
// only reads the result.
class GuardScan {
public:
    explicit GuardScan(const QString& folder)
    {
        QDirIterator files(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                m_sources.append({QDir(folder).relativeFilePath(path), stripped(QString::fromUtf8(file.readAll()))});
        }
        // A directory is listed in no fixed order; sorting gives the units, and with them the
        // findings, the same order on each run.
        std::sort(m_sources.begin(), m_sources.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
        for (const Source& source : std::as_const(m_sources))
            readDefinitions(source);
        // Needs the class bodies of every source, since a type may be defined in one file and held
        // in another.
        findDestructibleTypes();
        // Has to be filled before readCalls(), which looks up a unit's named lambdas in it. It
        // stores positions in m_units, so that list must not be reordered afterwards.
        for (qsizetype k = 0; k < m_units.size(); ++k)
            m_byName.insert(m_units[k].name, k);
        for (Unit& unit : m_units)
            readCalls(unit);
        propagate();
    }

    // "file:line: function: declaration" for every object with a destructor that an error jump
    // can pass.
    QStringList findings() const
    {
        QStringList found;
        for (const Unit& unit : m_units) {
            const QString& text = sourceText(unit.file);
            // In an fz_try block: any function.
            for (const auto& [from, to] : guardedBlocks(unit.body))
                for (const auto& [at, what] : declarations(unit.body.mid(from, to - from + 1)))
                    found << report(unit, text, unit.offset + from + at, what, QStringLiteral("inside fz_try"));
            // An object outside fz_try in a function that lets no error through is destroyed as
            // usual, so it is no finding.
            if (!unit.throws)
                continue;
            for (const auto& [at, what] : declarations(unit.body))
                found << report(unit, text, unit.offset + at, what, unit.raisers.join(QStringLiteral(", ")));
            // Such a call lies outside fz_try and is not on the quiet list, so readCalls() has
            // marked its unit as throwing and the check above does not skip it.
            for (const auto& [at, what] : temporariesInRaisingCalls(unit.body))
                found << report(unit, text, unit.offset + at, what, QStringLiteral("a temporary"));
        }
        return found;
    }

private:
    const QString& sourceText(const QString& file) const
    {
        for (const Source& s : m_sources)
            if (s.path == file)
                return s.text;
        // The function returns a reference, so the answer for an unknown file has to outlive the
        // call.
        static const QString none;
        return none;
    }

    static QString report(const Unit& unit, const QString& text, qsizetype at, const QString& what, const QString& why)
    {
        const int line = int(text.left(at).count(QLatin1Char('\n'))) + 1;
        // The last three texts go in with one arg() call, so a "%4" inside one of them is not
        // replaced in turn.
        return QStringLiteral("%1:%2: %3: %4 (%5)").arg(unit.file).arg(line).arg(unit.name, what.simplified(), why);
    }

    void readDefinitions(const Source& source)
    {
        static const QRegularExpression classHead(
            QStringLiteral("^(?:template\\s*<[^{]*>\\s*)?(?:struct|class|union)\\s+(\\w+)"));
        static const QRegularExpression scopeHead(QStringLiteral("^(?:namespace|enum|extern)\\b"));
        static const QRegularExpression functionName(QStringLiteral("(?:(\\w+)::)?([~\\w]+)\\s*$"));
        // A brace taken for a Scope is still searched inside, so an "if (...) {" can turn up
        // there; these names keep it from becoming a function.
        static const QSet<QString> keywords{"if",       "for",       "while",    "switch",        "catch",
                                            "fz_try",   "fz_always", "fz_catch", "return",        "sizeof",
                                            "decltype", "do",        "else",     "static_assert", "alignof"};
        struct Open {
            // Scope and Class are searched for further definitions, and Class also gives its
            // functions their owner. Within a Function each further brace is a Block, kept on the
            // stack only to pair it with its closing brace.
            enum Kind { Scope, Class, Function, Block } kind;
            QString name;
            QString owner;
            qsizetype at;
        };
        QList<Open> stack;
        // Where the text leading up to the next brace begins. It moves past each brace, and past a
        // ';' outside functions: in "int a; void f() {" the head is "void f()".
        qsizetype last = 0;
        const QString& text = source.text;
        auto inFunction = [&stack] {
            return std::any_of(stack.begin(), stack.end(), [](const Open& o) { return o.kind == Open::Function; });
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('{')) {
                Open open{Open::Block, {}, {}, i};
                if (!inFunction()) {
                    const QString head = text.mid(last, i - last).trimmed();
                    const QRegularExpressionMatch cls = classHead.match(head);
                    const qsizetype paren = head.indexOf(QLatin1Char('('));
                    if (cls.hasMatch()) {
                        open = {Open::Class, cls.captured(1), {}, i};
                    } else if (scopeHead.match(head).hasMatch() || paren < 0) {
                        open.kind = Open::Scope;
                    } else {
                        // The name is what stands before the first parenthesis, so a constructor's
                        // initializer list does not get in the way. "Held::~Held" gives the owner
                        // Held and the name ~Held. An '=' before the parenthesis marks an
                        // initializer, not a function.
                        const QString before = head.left(paren);
                        const QRegularExpressionMatch name = functionName.match(before);
                        if (name.hasMatch() && !keywords.contains(name.captured(2)) && !before.contains('=')) {
                            QString owner = name.captured(1);
                            // A function written inside its class has no "Class::" before its
                            // name; the innermost open class is its owner.
                            for (qsizetype k = stack.size() - 1; owner.isEmpty() && k >= 0; --k)
                                if (stack[k].kind == Open::Class)
                                    owner = stack[k].name;
                            open = {Open::Function, name.captured(2), owner, i};
                        } else {
                            open.kind = Open::Scope;
                        }
                    }
                }
                stack.append(open);
                last = i + 1;
            } else if (c == QLatin1Char('}')) {
                if (!stack.isEmpty()) {
                    const Open open = stack.takeLast();
                    // Units and class bodies are stored when their brace closes, because only then
                    // is the whole text known. Both braces belong to it.
                    if (open.kind == Open::Function)
                        addUnit(open.name, open.owner, source.path, open.at, text.mid(open.at, i - open.at + 1));
                    else if (open.kind == Open::Class)
                        m_classBodies.insert(open.name, text.mid(open.at, i - open.at + 1));
                }
                last = i + 1;
            } else if (c == QLatin1Char(';') && !inFunction()) {
                last = i + 1;
            }
        }
    }

    // A body, and each lambda in it as a unit of its own.
    void addUnit(const QString& name, const QString& owner, const QString& file, qsizetype offset, const QString& body)
    {
        // Runs from an optional "auto name =" over the capture list, the parameters (with one
        // level of nested parentheses), mutable and the return type to the opening brace. That
        // brace is the last character matched, hence capturedEnd() - 1 below.
        static const QRegularExpression lambda(QStringLiteral(
            "(?:\\bauto\\s+(\\w+)\\s*=\\s*)?\\[[^\\[\\]\\n]*\\]\\s*(?:\\((?:[^()]|\\([^()]*\\))*\\))?\\s*"
            "(?:mutable\\s*)?(?:->\\s*[\\w:<>*&\\s]+?)?\\s*\\{"));
        QList<QPair<qsizetype, qsizetype>> spans;
        QStringList names;
        for (auto it = lambda.globalMatch(body); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype open = m.capturedEnd() - 1;
            // A lambda inside one already found is left to the recursive call below; taking it
            // here too would make two units of it.
            if (open == 0 || std::any_of(spans.begin(), spans.end(),
                                         [open](const auto& s) { return s.first <= open && open <= s.second; }))
                continue;
            spans.append({open, matchingBrace(body, open)});
            names.append(m.captured(1).isEmpty() ? QStringLiteral("<lambda>") : m.captured(1));
        }
        // With the lambda bodies blanked, what they call or hold counts against the lambda and not
        // against the function around it.
        m_units.append({name, owner, file, offset, blanked(body, spans), false, {}, {}});
        for (qsizetype k = 0; k < spans.size(); ++k) {
            const auto [from, to] = spans[k];
            // Nested names grow to the left: "auto g" in an unnamed lambda of f becomes
            // "g@<lambda>@f". The recursion ends because each body is shorter than the one around
            // it.
            addUnit(names[k] + QLatin1Char('@') + name, owner, file, offset + from, body.mid(from, to - from + 1));
        }
    }

    // Classes that hold an object with a destructor or have one of their own.
    void findDestructibleTypes()
    {
        // Repeats until a pass adds nothing, because a class may hold another one that is
        // recognised later. With A holding B and B holding a std::string, and A visited first,
        // pass 1 adds B, pass 2 adds A and pass 3 ends the loop.
        for (bool changed = true; changed;) {
            changed = false;
            const QRegularExpression holds(QStringLiteral("\\b(?:%1)").arg(typePattern()));
            for (auto it = m_classBodies.cbegin(); it != m_classBodies.cend(); ++it) {
                if (m_types.contains(it.key()))
                    continue;
                // Any mention in the class body is enough, so a parameter or return type counts
                // like a member.
                if (it.value().contains(QRegularExpression(QStringLiteral("~%1\\s*\\(").arg(it.key()))) ||
                    holds.match(it.value()).hasMatch()) {
                    m_types.insert(it.key());
                    changed = true;
                }
            }
        }
        // Built after the loop so that it knows all the types found. '&' and '*' may not stand
        // between type and name: destroying a reference or pointer runs no destructor. Anchoring
        // at the line start keeps out a type that is merely used inside an expression.
        m_declaration = QRegularExpression(
            QStringLiteral("^\\s*(?:const\\s+|static\\s+|thread_local\\s+)*(?:[\\w:]+::)?(?:%1)[^;=(){}&*]*(?<![&*])"
                           "\\s+\\w+\\s*(?:=|\\(|\\{|;|\\[)")
                .arg(typePattern()),
            QRegularExpression::MultilineOption);
    }

    QString typePattern() const
    {
        // These go by name alone: a std::array or std::pair counts whatever it holds, and so does
        // any name that starts with Q and a capital letter.
        QString pattern = QStringLiteral(
            "std::(?:string|u16string|u32string|wstring|vector|map|multimap|unordered_map|set|unordered_set|deque|"
            "list|unique_ptr|shared_ptr|weak_ptr|function|optional|variant|lock_guard|unique_lock|scoped_lock|pair|"
            "tuple|array|ostringstream|stringstream|istringstream)\\b|Q[A-Z]\\w*\\b");
        for (const QString& type : m_types)
            pattern += QStringLiteral("|\\b%1\\b").arg(type);
        return pattern;
    }

    QList<QPair<qsizetype, QString>> declarations(const QString& text) const
    {
        QList<QPair<qsizetype, QString>> found;
        for (auto it = m_declaration.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            found.append({m.capturedStart(), m.captured().trimmed()});
        }
        return found;
    }

    // Destructible temporaries handed to a MuPDF call that may raise ("f(ctx, text(x).c_str())").
    static QList<QPair<qsizetype, QString>> temporariesInRaisingCalls(const QString& body)
    {
        static const QRegularExpression call(QStringLiteral("\\b((?:fz|pdf)_\\w+)\\s*\\("));
        // Looks for ".c_str()" and the like after a closing parenthesis, that is, on the result of
        // a call, or for a string built in place. "s.c_str()" on a named variable does not match;
        // declarations() deals with the variable.
        static const QRegularExpression temporary(
            QStringLiteral("\\)\\s*\\.\\s*(?:c_str|data|constData)\\s*\\(|\\bstd::string\\s*\\(|\\bQString\\s*\\("));
        QList<QPair<qsizetype, QString>> found;
        const QString outside = blanked(body, guardedBlocks(body));
        for (auto it = call.globalMatch(outside); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (raisesNoError(m.captured(1)))
                continue;
            int depth = 0;
            // Starts on the call's own opening parenthesis and stops where the depth is back at 0,
            // so inner calls such as PDF_NAME(T) do not end the argument list.
            qsizetype end = m.capturedEnd() - 1;
            for (; end < outside.size(); ++end) {
                if (outside.at(end) == QLatin1Char('('))
                    ++depth;
                else if (outside.at(end) == QLatin1Char(')') && --depth == 0)
                    break;
            }
            const QString arguments = outside.mid(m.capturedEnd(), end - m.capturedEnd());
            if (temporary.match(arguments).hasMatch())
                found.append({m.capturedStart(), outside.mid(m.capturedStart(), end - m.capturedStart() + 1)});
        }
        return found;
    }

    void readCalls(Unit& unit)
    {
        static const QRegularExpression mupdf(QStringLiteral("\\b((?:fz|pdf)_\\w+)\\s*\\("));
        // Captures the qualifier, the name and a first argument called ctx, c or m_ctx. A helper
        // that takes its context under another name is not seen as handed one.
        static const QRegularExpression call(
            QStringLiteral("(\\.|->|::)?\\b([A-Za-z_]\\w*)\\s*\\(\\s*(ctx\\b|c\\b|m_ctx\\b)?"));
        const QString outside = blanked(unit.body, guardedBlocks(unit.body));
        for (auto it = mupdf.globalMatch(outside); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!raisesNoError(name) && !unit.raisers.contains(name))
                unit.raisers.append(name);
        }
        // Has to be settled for every unit before propagate() runs, which starts from these.
        unit.throws = !unit.raisers.isEmpty();
        for (auto it = call.globalMatch(outside); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString name = m.captured(2);
            if (name.startsWith(QLatin1String("fz_")) || name.startsWith(QLatin1String("pdf_")))
                continue;
            // A call of a lambda stored in a variable of this unit. It counts whatever its
            // arguments are, since a lambda can capture the context instead of being handed it.
            const QString local = name + QLatin1Char('@') + unit.name;
            if (m_byName.contains(local))
                unit.calls.append({local, true, true});
            else
                unit.calls.append({name, !m.captured(3).isEmpty(), m.captured(1).isEmpty()});
        }
    }

    // The definitions a call may reach: those in the caller's own file when there are any, else
    // every one of that name. A call that is not handed the context counts only as a call of a
    // member of the caller's own class.
    QList<const Unit*> callees(const Unit& caller, const Unit::Call& call) const
    {
        QList<const Unit*> all, same;
        for (auto it = m_byName.constFind(call.name); it != m_byName.cend() && it.key() == call.name; ++it) {
            const Unit& u = m_units[it.value()];
            // A function calling itself adds nothing to what is known about it.
            if (&u == &caller)
                continue;
            if (!call.ctxFirst && !(call.unqualified && !caller.owner.isEmpty() && u.owner == caller.owner))
                continue;
            all.append(&u);
            if (u.file == caller.file)
                same.append(&u);
        }
        // Functions of one name in several files are told apart only by file; without a match in
        // the caller's file each of them may be the one meant.
        return same.isEmpty() ? all : same;
    }

    void propagate()
    {
        // Repeats until a pass changes nothing, so the order of the units does not matter. If a
        // calls b, b calls c and c raises, pass 1 marks b, pass 2 marks a and pass 3 ends the
        // loop. Flags only go from false to true, so it does end.
        for (bool changed = true; changed;) {
            changed = false;
            for (Unit& unit : m_units) {
                if (unit.throws)
                    continue;
                for (const Unit::Call& call : std::as_const(unit.calls)) {
                    const QList<const Unit*> reached = callees(unit, call);
                    if (std::any_of(reached.begin(), reached.end(), [](const Unit* u) { return u->throws; })) {
                        unit.throws = changed = true;
                        // The name of the first raising callee becomes the reason in the finding,
                        // so a chain of calls can be followed one step at a time.
                        unit.raisers.append(call.name);
                        break;
                    }
                }
            }
        }
    }

    QList<Source> m_sources;
    QList<Unit> m_units;
    // One name can stand for several units: overloads, or helpers of the same name in different
    // files.
    QMultiHash<QString, qsizetype> m_byName;
    // Keyed by the bare class name, so a later class of the same name replaces the earlier body.
    QHash<QString, QString> m_classBodies;
    QSet<QString> m_types;
    QRegularExpression m_declaration;
};

QStringList scan(const QString& folder)
{
    return GuardScan(folder).findings();
}

} // namespace

class TstSourceRules : public QObject {
    Q_OBJECT

private slots:
    // The scan itself finds what it looks for, and only that.
    void scanFindsObjectsAnErrorJumpPasses_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QStringList>("expected"); // the functions named in the findings
        // Two findings, both for f: `bad` and `alsoBad`. `before` is none, because f lets no error
        // through, and `fine` is a pointer.
        QTest::newRow("inside fz_try")
            << QByteArray("void f(fz_context* ctx)\n{\n    std::string before;\n    fz_try(ctx)\n    {\n"
                          "        pdf_obj* fine = nullptr;\n        std::map<int, std::string> bad;\n"
                          "        const QString alsoBad = text();\n    }\n    fz_catch(ctx) {}\n}\n")
            << QStringList{"f", "f"};
        QTest::newRow("a helper that raises")
            << QByteArray("std::string name(fz_context* ctx, pdf_obj* o)\n{\n    std::string s = \"x\";\n"
                          "    pdf_dict_put_int(ctx, o, PDF_NAME(A), 1);\n    return s;\n}\n")
            << QStringList{"name"};
        // The fz_try has no braces, so its span ends at the semicolon and the raising call lies
        // inside it.
        QTest::newRow("a helper that guards itself")
            << QByteArray("std::string name(fz_context* ctx, pdf_obj* o)\n{\n    std::string s = \"x\";\n"
                          "    fz_try(ctx) pdf_dict_put_int(ctx, o, PDF_NAME(A), 1);\n    fz_catch(ctx) s.clear();\n"
                          "    return s;\n}\n")
            << QStringList();
        QTest::newRow("a caller of a raising helper")
            << QByteArray(
                   "void inner(fz_context* ctx, pdf_obj* o) { pdf_dict_put_int(ctx, o, PDF_NAME(A), 1); }\n"
                   "void outer(fz_context* ctx, pdf_obj* o)\n{\n    std::vector<int> v;\n    inner(ctx, o);\n}\n")
            << QStringList{"outer"};
        // The call itself is guarded; it is the fz_rethrow() after fz_catch that makes f a raising
        // function.
        QTest::newRow("a rethrow") << QByteArray("void f(fz_context* ctx, pdf_obj* o)\n{\n    QImage image;\n    "
                                                 "fz_try(ctx) pdf_dict_put_int(ctx, o, "
                                                 "PDF_NAME(A), 1);\n    fz_catch(ctx) fz_rethrow(ctx);\n}\n")
                                   << QStringList{"f"};
        // The raising call is in the lambda, which holds nothing, and `kept` is in f, which does
        // not raise, so neither is reported.
        QTest::newRow("a lambda handed to a guard")
            << QByteArray("bool f(fz_context* ctx)\n{\n    const std::string kept = \"x\";\n"
                          "    return guarded(ctx, [&](fz_context* c, pdf_obj* o) {\n"
                          "        pdf_dict_put_int(c, o, PDF_NAME(A), 1);\n        return true;\n    });\n}\n")
            << QStringList();
        QTest::newRow("a lambda holding a string")
            << QByteArray("bool f(fz_context* ctx)\n{\n    return guarded(ctx, [&](fz_context* c, pdf_obj* o) {\n"
                          "        std::string s;\n        pdf_dict_put_int(c, o, PDF_NAME(A), 1);\n        return "
                          "true;\n    });\n}\n")
            << QStringList{"<lambda>@f"};
        QTest::newRow("a temporary") << QByteArray(
                                            "void f(fz_context* ctx, pdf_obj* o)\n{\n    pdf_dict_put_text_string(ctx, "
                                            "o, PDF_NAME(T), text().c_str());\n}\n")
                                     << QStringList{"f"};
        QTest::newRow("a class with a destructor")
            << QByteArray("struct Held {\n    ~Held();\n};\nvoid f(fz_context* ctx, pdf_obj* o)\n{\n    Held h;\n"
                          "    pdf_dict_put_int(ctx, o, PDF_NAME(A), 1);\n}\n")
            << QStringList{"f"};
    }
    void scanFindsObjectsAnErrorJumpPasses()
    {
        QFETCH(QByteArray, source);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QFile sample(dir.filePath("sample.cpp"));
        QVERIFY(sample.open(QIODevice::WriteOnly));
        sample.write(source);
        // The scan opens the file by itself, so the text has to be flushed to disk first.
        sample.close();
        const QStringList found = scan(dir.path());
        QStringList functions;
        // The second row gives "sample.cpp:3: name: std::string s = (pdf_dict_put_int)"; the part
        // between the first two ": " is the function. Comparing whole lists checks the order and
        // the number of findings too.
        for (const QString& f : found)
            functions << f.section(QStringLiteral(": "), 1, 1);
        QVERIFY2(functions == expected, qPrintable(found.join(QLatin1Char('\n'))));
    }

    void noObjectWithADestructorIsPassedByAnErrorJump()
    {
        const QStringList found = scan(QStringLiteral(ORV_RAVELITH_SOURCES));
        // One line each: Qt Test cuts a long failure message short.
        for (const QString& f : found)
            qWarning().noquote() << f;
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 findings, listed above").arg(found.size())));
    }
};

QTEST_GUILESS_MAIN(TstSourceRules)
#include "tst_sourcerules.moc"
