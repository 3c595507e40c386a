#pragma once

#include "content/ParagraphImpl.h"

#include <string>
#include <vector>

namespace ravelith::content {

// [lead0, number): dot leaders, then a page number (arabic or roman) ending the units [from, to):
// a contents or index entry.
bool leaderRun(const std::u16string& t, int from, int to, int& lead0, int& number);

// Sets an edited paragraph that was read from the page line by line against its read lines: a line
// whose text and format are as read keeps its read positions; a changed line is laid out again in
// its read place and width, its spaces giving way first, and only what still overflows it moves on
// to the next line. Works on the paragraph's chars, lines and codes; the lock is held by the caller.
class LineSetter final {
public:
    explicit LineSetter(ParagraphImpl& p);
    // False when text grew past its read lines' height: the paragraph must be wrapped anew.
    bool run();

private:
    // Where a changed line may go and how it is aligned.
    struct Frame {
        const ParaLine* geo = nullptr; // the read line in its place, null past the read lines
        float lineX0 = 0.f;
        double from = 0.0;      // where its room begins
        double room = 0.0;      // how wide it may be from there
        double right = 0.0;     // its right bound
        double besideEnd = 0.0; // where text that goes on from the paragraph's end begins
        bool flush = false;     // justified to the paragraph's edge
    };
    struct Fill {
        int end = 0;
        bool hard = false; // ended by a line feed
    };

    bool setLines();
    bool pristine(int k) const;
    bool asRead(int pos, int end, int line) const;
    bool hiddenHyphen(int k, int contentEnd) const;
    bool isTabStop(int k) const;
    double naturalSpace(int k) const;
    double readSpace(int k, const ParaChar& c) const;
    double readAdvance(int k, int end) const;
    double advance(int k, int end) const { return m_hidden[k] ? 0.0 : readAdvance(k, end); }
    bool leadersAsRead(int from, int end, int lead0, int line) const;
    float hangingX0() const;

    void keepReadLine(const ParaLine& geo, float x0, int end);
    void copyReadUnits(int from, int to, int line);
    Frame frameOf(int j) const;
    void findTabEnd(int limit);
    bool keepEntryNumber(const Frame& f, int j, int limit, int& lead0, int number);
    void hideLeaderDots(const Frame& f, int limit, int lead0, int number);
    int fillEndOf(const Frame& f, int limit, int lead0, int number) const;
    Fill fill(const Frame& f, int fillEnd, int limit) const;
    void place(const Frame& f, int j, const Fill& fl, float lineBaseline, bool leaders, int limit, int number);
    double spreadOf(const Frame& f, int contentEnd, bool lastLine, bool hard, double natural, int gaps,
                    double spaces, int& spreads) const;

    ParagraphImpl& m_p;
    const ParaLayout::Source& m_src;
    int m_n = 0;
    int m_readLines = 0;
    float m_dx = 0.f;
    float m_dy = 0.f;
    double m_right = 0.0;
    std::vector<int> m_regionEnd; // per read line: one past the last unit belonging to it or before
    std::vector<char> m_present;  // read units still in the text
    std::vector<char> m_hidden;   // leader dots a contents entry gave up
    bool m_naturalSpaces = false; // the line's spaces take their natural width
    int m_tabEnd = 0;             // spaces before it keep their read widths
    int m_pos = 0;
    int m_region = 0;
    bool m_sizeGrew = false;
    bool m_tight = false; // spaces may shrink as far as TeX's interword shrink
};

} // namespace ravelith::content
