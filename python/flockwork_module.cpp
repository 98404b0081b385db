// The Python module's simulations are headless runs that Python steps: the same set-up, the
// same panel behind the settings and the same step, so that a script and the program give
// the same flock from the same settings and seed.

// Python's headers first: Qt's keyword macros would change their fields' names.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/headless_simulation.h"
#include "app/program.h"
#include "metrics/flock_metrics.h"
#include "metrics/metrics_csv.h"
#include "platform/midi_output.h"

#include <QApplication>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

/// The keyword a setting takes in Python: its key with underscores for dashes.
std::string keyword(std::string key)
{
    // Replaces dashes wherever they stand, so "agent-speed" becomes "agent_speed"; settingKey()
    // turns it back, provided the key holds no underscore of its own.
    for (char& c : key)
        if (c == '-')
            c = '_';
    return key;
}

// The command line's key for a Python keyword, the reverse of keyword(). A word that already has
// dashes passes unchanged, so settings unpacked from a dict with ** may use either spelling.
std::string settingKey(std::string word)
{
    for (char& c : word)
        if (c == '_')
            c = '-';
    return word;
}

/// A command line's message with its option named as Python's keyword: "--agent-speed
/// needs ..." becomes "agent_speed needs ...".
std::string inPython(const std::string& message)
{
    // A message that does not begin with an option, such as one about an unreadable scene file,
    // goes to Python as it stands.
    if (!message.starts_with("--"))
        return message;
    // For "--agent-speed needs ..." the blank is at 13, so the name is the 11 characters from 2.
    const std::size_t end = message.find_first_of(" =", 2);
    // With no blank or "=" the whole message is the option. The tail then starts at
    // message.size(), which gives an empty string; npos as a start would throw.
    return keyword(message.substr(2, end - 2)) + message.substr(end == std::string::npos ? message.size() : end);
}

/// A value from Python as the command line writes it: True and False, whole numbers, reals,
/// text, a pair for a field, the musicians or a corner, None for a hidden obstacle.
std::string valueText(const SettingSpec& spec, const std::string& name, py::handle value)
{
    // Tested before the whole numbers: Python's bool is a kind of int, so True would pass the next
    // test as well.
    if (py::isinstance<py::bool_>(value))
        return value.cast<bool>() ? "true" : "false";
    // Takes whatever has __index__, numpy's integers included. The value goes through Python's own
    // int to text, so no C++ type cuts it down before its range is checked.
    if (PyIndex_Check(value.ptr()))
        return py::str(py::int_(py::reinterpret_borrow<py::object>(value)));
    // A float for a setting that is not a real keeps Python's spelling: 2.0 for a whole number
    // goes on as "2.0" and is refused by valueMistake(), not rounded.
    if (py::isinstance<py::float_>(value))
        return spec.kind == SettingSpec::Real ? settingRealText(value.cast<double>()) : std::string(py::str(value));
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    if (value.is_none() && spec.kind == SettingSpec::Place)
        return "hidden";
    // A pathlib.Path, for example; a plain string has been taken above.
    if (spec.kind == SettingSpec::File && py::hasattr(value, "__fspath__"))
        return py::str(value.attr("__fspath__")());
    // Both halves go through this same function: (1920, 1080) becomes "1920x1080" for a field and
    // (100, 200) becomes "100,200" for a corner. Whether the joined text is a good value is left
    // to the command line's checks.
    if ((py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) && py::len(value) == 2) {
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
        const std::string between = spec.kind == SettingSpec::Size ? "x" : ",";
        return valueText(spec, name, pair[0]) + between + valueText(spec, name, pair[1]);
    }
    // Reached by a list of three, say, or by None for a setting that is not a place.
    throw py::type_error(name + " takes " + describe(spec) + ", not " + std::string(py::str(py::type::of(value))));
}

/// The application object a simulation's window needs: the process's own when a Qt-using
/// library made one, else one on the offscreen platform, made once for the process's
/// life, so that nothing needs a display or shows a window.
void needApplication()
{
    // Finds the application object whoever made it, so a second simulation meets the one the first
    // has made.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Qt keeps referring to argc and argv for as long as the application object lives and may
        // alter them, hence static storage and writable arrays instead of string literals.
        static int argc = 3;
        static char name[] = "flockwork", platform[] = "-platform", offscreen[] = "offscreen";
        static char* argv[] = {name, platform, offscreen, nullptr};
        tellOnlyQtErrors();
        // Not deleted here: the object has to outlive every simulation's window.
        app = new QApplication(argc, argv);
        app->setApplicationName("flockwork");
    } else if (!qobject_cast<QApplication*>(app)) {
        // The window's widgets need a QApplication, and Qt allows one application object per
        // process, so the right kind cannot be made beside the wrong one.
        throw std::runtime_error("flockwork needs Qt's QApplication, and this process made a Qt application object "
                                 "of another kind (QCoreApplication or QGuiApplication) before it");
    }
    // An application object made just above belongs to the calling thread, so the first simulation
    // settles which thread the later ones must use.
    if (QThread::currentThread() != app->thread())
        throw std::runtime_error("flockwork runs its simulations on the thread of Qt's application object only");
}

// One headless run kept open between Python's calls. The constructor writes the keywords as a
// command line for readOptions() and starts the run. The calls that work on the run hold a Use
// meanwhile, and errors shown by the window gather in told_ until raiseTold() turns them into an
// exception. close() drops the run while the Python object lives on.
class Simulation {
public:
    Simulation(const std::optional<std::string>& scene, bool pictures, const py::kwargs& settings)
        : drawn_(pictures)
    {
        // Comes first because the window made with run_ below needs the application object.
        needApplication();
        // readOptions() skips the first word as the program's name. Without "--headless" it would
        // refuse settings and options of headless runs, such as threads.
        std::vector<std::string> args = {"flockwork", "--headless"};
        if (scene)
            args.push_back("--scene=" + *scene);
        // Keywords arrive in the order of the call and keep it here, which counts because scene
        // settings are applied in the order given.
        for (const auto& [key, value] : settings) {
            const std::string word = py::str(key);
            const std::string name = settingKey(word);
            // readOptions() handles these two itself instead of through the settings table, so
            // there is no spec to describe them. Their type is checked here and their range there.
            if (name == "threads" || name == "fps") {
                if (py::isinstance<py::bool_>(value) || !PyIndex_Check(value.ptr()))
                    throw py::type_error(word + " takes a whole number");
                args.push_back("--" + name + "=" + std::string(py::str(py::int_(py::reinterpret_borrow<py::object>(value)))));
                continue;
            }
            const SettingSpec* spec = findSpec(name);
            if (!spec)
                throw py::type_error("Simulation() got an unexpected keyword argument '" + word + "'");
            // Joined by "=" so that the value stays with its option even when it is empty or
            // begins with a dash, and so that a switch can be false: "--flat=false". A switch
            // without "=" is read as on. The mistake text gets Python's word, the option its
            // dashed name.
            args.push_back("--" + name + "=" + valueText(*spec, word, value));
        }
        // The pointers lead into the strings of args, so args must be complete before the first is
        // taken. No closing null is needed, since readOptions() goes by the count.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        const Options options = readOptions(int(argv.size()), argv.data());
        if (!options.error.empty())
            throw py::value_error(inPython(options.error));
        // No --picture or --record is among these arguments, so readOptions() checked for
        // conflicts as for a run that draws nothing. A simulation with pictures has to be asked
        // again as one that draws.
        if (pictures)
            if (const std::optional<SettingConflict> conflict = runConflict(mergedSettings(options), true))
                throw py::value_error(keyword(conflict->key) + " " + conflict->what + "; pictures=False draws none");
        // Kept so that Python can read a seed taken from the clock and repeat the run with it.
        seed_ = options.seed ? *options.seed : unsigned(std::time(nullptr));
        run_ = std::make_unique<HeadlessSimulation>(options, seed_, drawn_);
        // The dialogs are replaced before start(), so that an error shown during the set-up
        // already lands in told_.
        Dialogs& dialogs = run_->form.dialogs;
        // No dialog may wait for an answer: the errors are kept for Python, the rest cancelled.
        dialogs.showError = [this](const QString& message) { told_.push_back(message.toStdString()); };
        dialogs.tellError = dialogs.showError;
        // An empty optional is the answer of a cancelled dialog. through() puts a real answer in
        // its place for the length of one click.
        dialogs.savePicture = [](const QString&, const QString&) { return std::optional<QString>(); };
        dialogs.saveFile = [](const QString&, const QString&, const QString&) { return std::optional<QString>(); };
        dialogs.openFile = dialogs.saveFile;
        dialogs.chooseColour = [](unsigned) { return std::optional<unsigned>(); };
        std::string error;
        bool inFile = false;
        // Status 2 stands for a bad setting, as in the program's exit status, and becomes a
        // ValueError. Whatever the window told meanwhile is raised next, as a RuntimeError.
        const int status = run_->start(error, inFile);
        if (status == 2)
            throw py::value_error(inPython(error));
        raiseTold();
        // Entered after start() has succeeded: a constructor that throws runs no destructor, so an
        // entry made earlier would be left pointing at an object that is gone.
        live().insert(this);
        closeAtExit();
    }

    // After close() the entry is gone already, and erasing a missing one does nothing.
    ~Simulation() { live().erase(this); }

    /// Every simulation not yet closed.
    static std::set<Simulation*>& live()
    {
        // The set does not own the simulations: Python's objects do, and closing through it leaves
        // them in place without their run.
        static std::set<Simulation*> simulations;
        return simulations;
    }

    void close()
    {
        // step() gives up the GIL, so another thread can get here in the middle of it. Dropping
        // run_ then would take the flock away from under the running step.
        if (busy_)
            throw std::runtime_error("the simulation is busy with a call that has not returned");
        // Closing twice is harmless: both lines do nothing the second time.
        run_.reset();
        live().erase(this);
    }

    void step(long long steps)
    {
        // Made before the GIL is released and gone after it is held again, so busy_ changes only
        // under the GIL and needs no lock of its own.
        Use use(*this);
        // Zero is allowed: it runs no step and asks for no signal, but still raises errors that
        // are waiting.
        if (steps < 0)
            throw py::value_error("steps must be 0 or more, not " + std::to_string(steps));
        bool interrupted = false;
        {
            // From here to the end of the block no Python object may be touched. An error shown
            // during a step is therefore stored in told_ as plain text and raised after the loop.
            py::gil_scoped_release free;
            // Python's signal handlers run on the GIL; asked for it every few milliseconds
            // rather than every step, a small flock is not held up by other threads.
            using Clock = std::chrono::steady_clock;
            auto asked = Clock::now();
            for (long long i = 0; i < steps && !interrupted; ++i) {
                run_->advance();
                // With steps of 1 ms, step(100) asks about five times. The last step asks too, so
                // that step(1) called in a Python loop can be interrupted although it never lasts
                // 20 ms.
                if (Clock::now() - asked >= std::chrono::milliseconds(20) || i + 1 == steps) {
                    py::gil_scoped_acquire held;
                    // Non-zero means that a signal handler raised; the exception stays set in
                    // Python and is picked up below.
                    interrupted = PyErr_CheckSignals() != 0;
                    // Read again after the GIL was obtained, so the wait for it does not count
                    // towards the next 20 ms.
                    asked = Clock::now();
                }
            }
        }
        // Thrown outside the block above because taking over Python's pending exception needs the
        // GIL.
        if (interrupted)
            throw py::error_already_set();
        // An error shown during a step does not end the loop: it is raised once the remaining
        // steps have run.
        raiseTold();
    }

    int iteration()
    {
        Use use(*this);
        return run_->world.iteration;
    }

    // Takes no Use: seed_ does not change after the constructor, so it can be read during a step
    // and after close().
    unsigned seed() const { return seed_; }

    /// The live agents' three coordinates of `first`, `second` and `third`, a row an agent.
    py::array_t<double> agentTable(long double Agent::* first, long double Agent::* second, long double Agent::* third)
    {
        Use use(*this);
        const World& w = run_->world;
        const py::ssize_t n = w.population;
        // A new array with its own memory, so later steps do not change what Python holds. An
        // empty flock gives shape (0, 3).
        py::array_t<double> table({n, py::ssize_t(3)});
        // Unchecked access leaves out the bounds tests; the loop below keeps within the shape just
        // made.
        auto cells = table.mutable_unchecked<2>();
        for (py::ssize_t i = 0; i < n; ++i) {
            const Agent& a = w.agents[std::size_t(i)];
            // The model's long double is narrowed to numpy's float64 here. Which members are read
            // is the caller's choice, so places and velocities share this loop.
            cells(i, 0) = double(a.*first);
            cells(i, 1) = double(a.*second);
            cells(i, 2) = double(a.*third);
        }
        return table;
    }

    py::dict measures()
    {
        Use use(*this);
        const FlockMetrics m = measureFlock(run_->world);
        const auto value = [](const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); };
        const std::vector<std::string>& names = measureColumns();
        // Paired with measureColumns() by position, so the order must be the same and there must
        // be a value for each name: a name too many would read past the end of this array.
        const py::object values[] = {value(m.polarisation),    value(m.milling),      value(m.meanSpeed),
                                     value(m.nearestDistance), py::int_(m.groups), value(m.spread)};
        py::dict measures;
        for (std::size_t i = 0; i < names.size(); ++i)
            measures[py::str(names[i])] = values[i];
        return measures;
    }

    void set(const py::kwargs& settings)
    {
        Use use(*this);
        // Collected first and applied together: a mistake in the third keyword leaves the first
        // two unapplied.
        std::vector<SceneSetting> changes;
        for (const auto& [key, value] : settings) {
            const std::string word = py::str(key);
            const SettingSpec* spec = findSpec(settingKey(word));
            if (!spec)
                throw py::type_error("set() got an unexpected keyword argument '" + word + "'");
            // Settings outside the scene belong to the start of a run and have no control on the
            // panel to change later.
            if (!spec->inScene())
                throw py::value_error(word + " is set when the simulation is made; set() changes the panel's settings");
            const std::string text = valueText(*spec, word, value);
            // Given Python's word, so the message needs no inPython(). For a panel's whole number
            // this checks just that it is one; its range is checked by change() below.
            if (const std::string mistake = valueMistake(word, *spec, text); !mistake.empty())
                throw py::value_error(mistake);
            // The key is stored with its dashes, as scene files and the command line have it, not
            // as Python's word.
            changes.push_back({spec->name, text});
        }
        std::string error;
        if (!run_->change(changes, error))
            throw py::value_error(inPython(error));
        raiseTold();
    }

    py::array_t<std::uint8_t> picture()
    {
        Use use(*this);
        needPictures();
        // A reference to the world's own picture, not a copy; the Use keeps a step from drawing
        // over it during the loop.
        const QImage& image = run_->world.frameBitmap.image();
        const py::ssize_t height = image.height(), width = image.width();
        // Height comes first, as image libraries for numpy expect.
        py::array_t<std::uint8_t> pixels({height, width, py::ssize_t(3)});
        auto cells = pixels.mutable_unchecked<3>();
        for (int y = 0; y < height; ++y) {
            // Reads the row as one 32-bit QRgb per pixel, so the picture has to be in such a
            // format. qRed() and its fellows pick the channels whatever the machine's byte order.
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                cells(y, x, 0) = std::uint8_t(qRed(line[x]));
                cells(y, x, 1) = std::uint8_t(qGreen(line[x]));
                cells(y, x, 2) = std::uint8_t(qBlue(line[x]));
            }
        }
        return pixels;
    }

    void savePicture(const std::filesystem::path& file)
    {
        const std::string path = file.string();
        Use use(*this);
        needPictures();
        const QString name = QString::fromStdString(path);
        // Checked before the click, so a wrong ending is a ValueError and writes no file.
        if (!name.endsWith(".png", Qt::CaseInsensitive) && !name.endsWith(".bmp", Qt::CaseInsensitive))
            throw py::value_error("save_picture needs a name ending in .png or .bmp, not '" + path + "'");
        // Saving goes through the button's own handler with the dialog's answer filled in, so
        // Python and the panel share one way of writing the picture.
        through(run_->form.dialogs.savePicture, [&](const QString&, const QString&) { return std::optional(name); },
                [&] { run_->form.ButtonSaveImageClick(); });
    }

    void saveAgents(const std::filesystem::path& file)
    {
        const std::string path = file.string();
        Use use(*this);
        const QString name = QString::fromStdString(path);
        through(run_->form.dialogs.saveFile,
                [&](const QString&, const QString&, const QString&) { return std::optional(name); },
                [&] { run_->form.ButtonSavePopulationClick(); });
    }

    void saveScene(const std::filesystem::path& file)
    {
        const std::string path = file.string();
        Use use(*this);
        QString reason;
        if (!run_->saveScene(QString::fromStdString(path), reason)) {
            // raiseTold() finds at least this line, so a failed save does raise. No dialog is
            // involved here, unlike the two saves above.
            told_.push_back(QString("Cannot save file \"%1\". %2").arg(QString::fromStdString(path), reason).toStdString());
            raiseTold(PyExc_OSError);
        }
    }

private:
    /// Held while a call uses the simulation: Qt's objects live on one thread, and a
    /// signal handler that runs between two steps must not step the flock inside a step.
    struct Use {
        // The order of the tests counts: the application object must be known to exist before its
        // thread is asked for. busy_ is set last because a constructor that throws runs no
        // destructor; a refused call thus leaves alone the flag that the running call has set.
        explicit Use(Simulation& s) : sim(s)
        {
            if (!sim.run_)
                throw std::runtime_error("the simulation is closed");
            if (sim.busy_)
                throw std::runtime_error("the simulation is busy with a call that has not returned");
            if (!QCoreApplication::instance())
                throw std::runtime_error("Qt's application object is gone, and the simulation's window with it");
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                throw std::runtime_error("flockwork runs its simulations on the thread of Qt's application object only");
            sim.busy_ = true;
        }
        // Runs when a call leaves by an exception too, so a failed call does not leave the
        // simulation busy.
        ~Use() { sim.busy_ = false; }
        Simulation& sim;
    };

    /// The windows go before the interpreter ends, while Qt's application object is still
    /// there: a library that made it may delete it on its way out. Registered again with
    /// each simulation, so that it comes before such a library's own handler.
    static void closeAtExit()
    {
        // Kept for the process's life: nothing may let it go once the interpreter is gone.
        static const py::handle closeAll = py::cpp_function([] {
                                               // Goes through a copy, since close() erases from
                                               // live() and would invalidate the loop's place in
                                               // the set.
                                               for (Simulation* s : std::set<Simulation*>(live()))
                                                   s->close();
                                           }).release();
        const py::module_ atexit = py::module_::import("atexit");
        // Python runs exit handlers last registered first, so taking this one out and adding it
        // again moves it to the front. Both calls need the same function object, hence the one
        // static handle.
        atexit.attr("unregister")(closeAll);
        atexit.attr("register")(closeAll);
    }

    void needPictures() const
    {
        if (!drawn_)
            throw py::value_error("this simulation draws no pictures: it was made with pictures=False");
    }

    /// Runs `click` with the dialog answering `answer`, then raises what its handler told.
    template <class Dialog, class Answer, class Click> void through(Dialog& dialog, Answer answer, Click click)
    {
        // The cancelling answer is put back before anything is raised, so a failed save leaves the
        // dialog as it was.
        const Dialog cancel = dialog;
        dialog = answer;
        click();
        dialog = cancel;
        if (!told_.empty())
            raiseTold(PyExc_OSError);
    }

    /// What the window's error display was told, as an exception; nothing when it was told nothing.
    void raiseTold(PyObject* type = PyExc_RuntimeError)
    {
        if (told_.empty())
            return;
        // The lines are joined by newlines: two errors make one exception of two lines.
        std::string text;
        for (const std::string& line : told_)
            text += (text.empty() ? "" : "\n") + line;
        // Emptied before the throw, so that the next call does not raise the same errors again.
        told_.clear();
        PyErr_SetString(type, text.c_str());
        throw py::error_already_set();
    }

    bool drawn_;
    unsigned seed_ = 0;
    bool busy_ = false;
    // Filled by the dialogs' lambdas, also while the GIL is released, and emptied by raiseTold().
    std::vector<std::string> told_;
    // Null once closed. Declared last so that it is destroyed first: its window's dialogs write to
    // told_, which must still be there.
    std::unique_ptr<HeadlessSimulation> run_;
};

/// The settings for the docstring: each keyword with what it takes and its starting value.
std::string settingsList()
{
    std::string list;
    for (const SettingSpec& spec : settingSpecs()) {
        list += "    " + keyword(spec.name) + ": " + describe(spec);
        // An empty starting text means there is none to show, and the "; " is left out with it.
        if (*spec.initial)
            list += std::string("; ") + spec.initial;
        list += "\n";
    }
    return list;
}

} // namespace

// The name must match the extension's file name, since Python looks in it for a start function
// named after the module.
PYBIND11_MODULE(_flockwork, m)
{
    m.doc() = "flockwork's flock, stepped from Python: the headless runner's set-up and step.";
    // A simulation plays no sound, as a headless run plays none.
    openMidiOutput = [](int) -> std::unique_ptr<MidiOutput> { return nullptr; };

    // The list at the end comes from the settings table, so a setting added there appears in
    // Python's help without a change here.
    static const std::string simulationDoc = std::string(R"(A flock set up as `flockwork --headless` sets it up.

Every setting of the command line is a keyword, dashes written as underscores
(agent_speed, colour_mode, ...), checked with the command line's ranges and
messages: a value out of range raises ValueError naming the setting and its
range. Switches take True or False, a field or the musicians a pair
(field=(1920, 1080)), an obstacle a corner (x, y) or None for hidden.
Two keywords are the headless runner's options: threads (the textbook model's
threads; its results do not depend on them) and fps (the run's clock, which
the timers keep: clear-interval and auto-run tick on presented steps).

The same settings and seed give the same agents, measures and pictures as
`flockwork --headless` with them, to the bit. Without a seed the clock gives
one, as in the program (see `seed`).

pictures=False draws nothing: picture() and save_picture() are refused, the
steps take less time and the field may be as big as a headless run without a
picture takes.

No display is needed and no window is shown. The process's Qt application
object is used when a Qt-using library made one (it must be a QApplication),
else one is made on Qt's offscreen platform.

The settings, with what each takes and its starting value:
)") + settingsList();
    py::class_<Simulation>(m, "Simulation", simulationDoc.c_str())
        .def(py::init([](bool pictures, const py::kwargs& settings) {
                 // No scene here; from_scene below passes one. `pictures` is keyword-only, and the
                 // remaining keywords are gathered as settings for the constructor to check.
                 return std::make_unique<Simulation>(std::nullopt, pictures, settings);
             }),
             py::kw_only(), py::arg("pictures") = true)
        .def_static(
            "from_scene",
            [](const std::filesystem::path& path, bool pictures, const py::kwargs& settings) {
                return std::make_unique<Simulation>(path.string(), pictures, settings);
            },
            py::arg("path"), py::kw_only(), py::arg("pictures") = true,
            "A simulation of the scene file at `path` (as save_scene writes it); keywords hold over the file's "
            "settings, as options after --scene do.")
        .def("close", &Simulation::close,
             "Lets the simulation go now, with its memory: any later call but close() raises RuntimeError. "
             "Every simulation still open is closed when the interpreter exits.")
        .def("step", &Simulation::step, py::arg("steps") = 1,
             "Runs `steps` steps. Other Python threads run meanwhile; Ctrl+C (KeyboardInterrupt, or any exception "
             "a signal handler raises) stops it between two steps, the steps done kept.")
        .def_property_readonly("iteration", &Simulation::iteration, "Steps since the world was last reset.")
        .def_property_readonly("seed", &Simulation::seed, "The generator's seed: the one given, or the clock's.")
        .def_property_readonly(
            "positions", [](Simulation& s) { return s.agentTable(&Agent::x, &Agent::y, &Agent::z); },
            "A copy of the live agents' places, (population, 3): x right from the field's left edge, y down from "
            "its top edge, z the depth, in pixels.")
        .def_property_readonly(
            "velocities", [](Simulation& s) { return s.agentTable(&Agent::dx, &Agent::dy, &Agent::dz); },
            "A copy of the live agents' velocities, (population, 3), in pixels per step.")
        .def("measures", &Simulation::measures,
             "The flock's measures now, as the --metrics file's columns: polarisation, milling, mean_speed, "
             "mean_nearest_distance, groups, spread; None for a measure that is not defined.")
        .def("set", &Simulation::set,
             "Changes panel settings between steps as their controls would, by their keywords: set(radius=120). "
             "A rule brings its presets, a new population resets the flock. A refused value raises ValueError "
             "and changes nothing. The field, flat, the seed and the agent file are set when it is made.")
        .def("picture", &Simulation::picture,
             "A copy of the field's picture as the last presented step left it: (height, width, 3) uint8 RGB.")
        .def("save_picture", &Simulation::savePicture, py::arg("path"),
             "Saves the picture as --picture does: PNG for a name ending in .png, else a Windows bitmap (.bmp).")
        .def("save_agents", &Simulation::saveAgents, py::arg("path"),
             "Saves the agent data file, as --save-agents does; open_agents= reads it back.")
        .def("save_scene", &Simulation::saveScene, py::arg("path"),
             "Saves the panel's settings as a scene file, as --save-scene does; from_scene reads it back.");

    m.def(
        "run_program",
        [](const std::vector<std::string>& args) {
            // A copy, because the program takes writable char pointers, as main does.
            std::vector<std::string> words = args;
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            // The closing null that C promises after the last argument. It is not counted, which
            // is why the size passed on is that of words.
            argv.push_back(nullptr);
            return runProgram(int(words.size()), argv.data());
        },
        py::arg("argv"),
        "Runs the flockwork program with the command line `argv` (argv[0] its name) in this process and returns "
        "its exit status; for a process of its own, as python3 -m flockwork.");
}
