#include "files/agent_data.h"

#include "platform/file_reading.h"
#include "platform/file_writing.h"
#include "world/world.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <locale.h>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// Numbers bypass the stream's own formatting and parsing: a
// stream's locale may group thousands or use a decimal comma, and these files
// must read the same on every machine.

void appendInt(std::string& line, int v)
{
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    line.append(buf, end);
}

void appendReal(std::string& line, long double v)
{
    char buf[64];
    // General notation with 6 significant digits is exactly what %Lg writes.
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6).ptr;
    line.append(buf, end);
}

void appendReals(std::string& line, long double a, long double b)
{
    appendReal(line, a);
    line += ' ';
    appendReal(line, b);
}

bool isSpace(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

/// Reads whitespace-separated tokens; once a read fails, every later read fails
/// too, so a damaged file loads up to its first fault and no further.
class TokenReader {
public:
    explicit TokenReader(std::istream& in) : in_(in), failed_(!in) {}

    void read(int& target)
    {
        int v = 0;
        if (next() && parseInt(v))
            target = v;
        else
            failed_ = true;
    }

    void read(long double& target)
    {
        long double v = 0;
        if (next() && parseReal(v))
            target = v;
        else
            failed_ = true;
    }

    bool failed() const { return failed_; }

private:
    // Longer than any number this program writes by far; stops a file without
    // spaces (or a device that never ends) from being gathered into memory.
    static constexpr std::size_t maxTokenLength = 1000;

    bool next()
    {
        if (failed_)
            return false;
        // Through the stream, not its buffer: a file buffer throws on a read error
        // (a directory, say), which the stream turns into a failed state.
        constexpr int eof = std::char_traits<char>::eof();
        int c = in_.get();
        while (c != eof && isSpace(c))
            c = in_.get();
        token_.clear();
        while (c != eof && !isSpace(c)) {
            if (token_.size() == maxTokenLength)
                return false;
            token_ += char(c);
            c = in_.get();
        }
        return !token_.empty();
    }

    bool parseInt(int& v) const
    {
        const char* first = token_.data();
        const char* last = first + token_.size();
        // from_chars takes a "-" but not a "+"; it must not see a "-" after a "+".
        if (*first == '+') {
            ++first;
            if (first == last || *first == '-')
                return false;
        }
        const auto [end, ec] = std::from_chars(first, last, v);
        return ec == std::errc() && end == last;
    }

    bool parseReal(long double& v) const
    {
        // Decimal forms only: strtold would also take hexadecimal.
        if (token_.find_first_of("xX") != std::string::npos)
            return false;
        // from_chars refuses the subnormal values that %Lg writes for the tiniest
        // velocities; strtold reads them, and in the C locale it reads "." alone.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        char* end = nullptr;
        errno = 0;
        const long double parsed = strtold_l(token_.c_str(), &end, cLocale);
        if (end != token_.c_str() + token_.size())
            return false;
        if (errno == ERANGE && std::isinf(parsed))
            return false;
        v = parsed;
        return true;
    }

    std::istream& in_;
    std::string token_;
    bool failed_;
};

} // namespace

void writeAgentData(const World& w, std::ostream& out)
{
    std::string text;
    for (int v : {w.population, w.ruleIndex, w.iteration, w.evolvedAgents}) {
        appendInt(text, v);
        text += '\n';
    }
    if (w.ruleIndex == 19) {
        for (const Agent& body : w.solarBodies) {
            appendReals(text, body.x, body.y);
            text += '\n';
        }
    }
    const int live = std::clamp(w.population, 0, int(w.agents.size()));
    for (int i = 0; i < live; ++i) {
        const Agent& a = w.agents[i];
        appendInt(text, i);
        text += ' ';
        appendReals(text, a.x, a.y);
        text += ' ';
        appendReals(text, a.dx, a.dy);
        text += '\n';
    }
    out.write(text.data(), std::streamsize(text.size()));
}

bool saveAgentData(const World& w, const QString& path, QString& reason)
{
    std::ostringstream text;
    writeAgentData(w, text);
    const std::string bytes = text.str();
    return writeWholeFile(path, QByteArray(bytes.data(), qsizetype(bytes.size())), reason);
}

bool readAgentData(std::istream& in, World& w, const std::function<void(int)>& setPopulation, int largest)
{
    TokenReader r(in);
    int population = w.population;
    r.read(population);
    r.read(w.ruleIndex);
    r.read(w.iteration);
    r.read(w.evolvedAgents);
    if (w.ruleIndex == 19) {
        for (Agent& body : w.solarBodies) {
            r.read(body.x);
            r.read(body.y);
        }
    }
    setPopulation(std::clamp(population, minOpenedPopulation, largest));
    fitAgentTable(w);
    const int live = std::clamp(w.population, 0, int(w.agents.size()));
    for (int k = 0; k < live; ++k) {
        Agent& a = w.agents[k];
        int index = 0;
        r.read(index);
        r.read(a.x);
        r.read(a.y);
        r.read(a.dx);
        r.read(a.dy);
    }
    return !r.failed();
}

bool openAgentData(const QString& path, World& w, const std::function<void(int)>& setPopulation, QString& reason,
                   int largest)
{
    std::string bytes, why;
    if (!readInputFile(QFile::encodeName(path).toStdString(), InputKind::AgentData, bytes, why)) {
        reason = QString::fromLocal8Bit(why.c_str());
        setPopulation(std::clamp(w.population, minOpenedPopulation, largest));
        return false;
    }
    std::istringstream in(std::move(bytes));
    int population = 0;
    TokenReader probe(in);
    probe.read(population);
    const bool agentData = !probe.failed();
    if (!agentData)
        reason = QStringLiteral("Not an agent data file");
    in.clear();
    in.seekg(0);
    readAgentData(in, w, setPopulation, largest);
    return agentData;
}
