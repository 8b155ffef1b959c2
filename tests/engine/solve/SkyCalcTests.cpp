/*
 * Checks the sky formulas and the night planner, first on values that can be worked out by hand
 * and then against astropy as an independent reference. The oracle tests write a Python program
 * around the same instants that the C++ side uses, run it, and read its printed rows back as
 * numbers. A failed run gives no rows, so each oracle test checks the row count before indexing.
 * Planned nights span 24 hours from local mean noon in 288 steps of five minutes, sampled at the
 * middle of each step.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Error.h"
#include "core/Invariant.h"
#include "solve/Sky.h"
#include "solve/SkyPlanner.h"

using namespace halvora::engine;
using namespace std::chrono;

namespace {

SkyTime At(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
    return time_point_cast<milliseconds>(sys_days(year{y} / m / d) + hours(hour) + minutes(minute));
}

// Runs a Python program with the system interpreter (astropy) and returns its standard output.
std::string RunPython(const std::string& program) {
    // The process id keeps parallel test processes from overwriting each other's script.
    const std::string path = ::testing::TempDir() + "sky_oracle_" + std::to_string(::getpid()) + ".py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return {};
    std::fputs(program.c_str(), f);
    std::fclose(f);
    // Python's error output is discarded, so a missing module or a script error shows up only as
    // missing rows. PYENV_VERSION makes a pyenv launcher pick the system interpreter, and other
    // interpreters ignore it.
    const std::string command = "PYENV_VERSION=system " + std::string(ORVELLA_PYTHON) + " " + path + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // Reading has reached the end of the output and pclose waits for the interpreter to exit, so
    // the script can be deleted after it.
    pclose(p);
    std::remove(path.c_str());
    return out;
}

// Turns each line into a row of numbers. Fields that do not parse are dropped and shift later ones
// to the left, and lines without a number leave no row, so callers must check sizes before relying
// on positions.
std::vector<std::vector<double>> Numbers(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<double> row;
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            const auto v = core::ParseDouble(field);
            if (v) row.push_back(*v);
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// astropy without network: built-in ephemeris, no IERS downloads, apparent places converted back to
// the mean equator and equinox of date, which is what the low-precision formulas describe.
const char* kAstropyPrelude = R"(
import warnings
warnings.filterwarnings('ignore')
from astropy.utils import iers
iers.conf.auto_download = False
iers.conf.auto_max_age = None
from astropy.time import Time
from astropy.coordinates import get_sun, get_body, solar_system_ephemeris, EarthLocation, AltAz, SkyCoord, PrecessedGeocentric
import astropy.units as u
solar_system_ephemeris.set('builtin')
)";

}  // namespace

TEST(Sky, SiderealTimeAndAltitude) {
    // Noon on 1 January 2000 is the J2000 epoch, where the sidereal time formula reduces to its
    // constant term.
    EXPECT_NEAR(Sky::LocalSiderealDegrees(At(2000, 1, 1, 12), 0), 280.46061837, 1e-6);
    // Longitudes of both signs, up to nearly 180°, check that the result is wrapped into 0 to 360
    // with 360 itself excluded.
    for (double lon : {-170.0, -75.5, 0.0, 13.4, 179.9}) {
        const double v = Sky::LocalSiderealDegrees(At(2031, 7, 9, 3, 17), lon);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 360);
    }
    // The celestial pole stands at an altitude equal to the latitude, whatever the time, right
    // ascension or longitude, so those arguments are arbitrary.
    for (double lat : {-33.0, 0.0, 52.5})
        EXPECT_NEAR(Sky::Altitude(At(2024, 3, 5, 21), 123.0, 90.0, lat, 10.0), lat, 1e-9);
    EXPECT_NEAR(Sky::Separation(10, 20, 10, 25), 5, 1e-9);
}

TEST(Sky, ParseAngleTable) {
    struct Case {
        const char* Text;
        bool Hours;
        std::optional<double> Expected;
    };
    // With the flag set, a value in several parts is read as hours and multiplied by 15: 12.5 h is
    // 187.5°. A single number such as 83.82 stays in degrees even then. In "-00 30" the sign must
    // come from the text, because the leading part is zero and would lose it.
    const Case cases[] = {
        {"'12 30 00'", true, 187.5}, {"12h30m", true, 187.5}, {"-05:30:00", false, -5.5},
        {"-00 30", false, -0.5},     {"+45 30", false, 45.5}, {"83.82", true, 83.82},
        {"12 x 30", false, std::nullopt}, {"abc", false, std::nullopt}, {"   ", false, std::nullopt},
        {"41d16m09s", false, 41 + 16 / 60.0 + 9 / 3600.0},
    };
    for (const auto& c : cases) {
        const auto v = Sky::ParseAngle(c.Text, c.Hours);
        // Stops the test on a mismatch, so the values below are read only when both exist.
        ASSERT_EQ(v.has_value(), c.Expected.has_value()) << c.Text;
        if (v) {
            EXPECT_NEAR(*v, *c.Expected, 1e-9) << c.Text;
        }
    }
}

TEST(SkyPlanner, MoonRulesAndEvenings) {
    // Pins the limits. A second argument below 0 allows everything, even 1 and 0 after it. With
    // the flag true, 45 in the last place is just enough; with it false, the third value must be
    // under 0.25 and even 90 in the last place does not help.
    EXPECT_TRUE(SkyPlanner::MoonAllows(false, -0.1, 1, 0));
    EXPECT_TRUE(SkyPlanner::MoonAllows(true, 30, 1, 45));
    EXPECT_FALSE(SkyPlanner::MoonAllows(true, 30, 1, 44.9));
    EXPECT_TRUE(SkyPlanner::MoonAllows(false, 30, 0.2499, 90));
    EXPECT_FALSE(SkyPlanner::MoonAllows(false, 30, 0.25, 90));
    // Longitude -75 is five hours behind, so 03:00 UTC on 1 March is 22:00 on 28 February there.
    EXPECT_EQ(SkyPlanner::EveningOf(At(2026, 3, 1, 3), -75), year{2026} / February / 28);
    // Three nights from 30 December 9999 would run into the year 10000, which is refused with an
    // exception.
    EXPECT_THROW(SkyPlanner::Nights(year{9999} / December / 30, 3, false, false, SkyTime{}, 0, 0, 0, 0, 0),
                 ArgumentError);
}

TEST(SkyPlanner, PlanNightTextForm) {
    PlanNight night;
    night.Evening = year{2026} / March / 1;
    night.DarkHours = 8.5;
    night.UpHours = 6.25;
    night.UsableHours = 4;
    // The extra 30.5 seconds show that the text drops the fraction and does not round it:
    // 22:05:30.
    night.StartUtc = At(2026, 3, 1, 22, 5) + milliseconds(30500);
    night.EndUtc = At(2026, 3, 2, 2, 10);
    night.MoonLit = 0.5;
    night.MoonUp = true;
    EXPECT_EQ(night.Describe(),
              "PlanNight { Evening = 03/01/2026, DarkHours = 8.5, UpHours = 6.25, UsableHours = 4, "
              "StartUtc = 03/01/2026 22:05:30, EndUtc = 03/02/2026 02:10:00, MoonLit = 0.5, MoonUp = True }");
    // Times that are not set print as nothing after the equals sign, and the separators stay.
    night.StartUtc.reset();
    night.EndUtc.reset();
    night.MoonUp = false;
    EXPECT_EQ(night.Describe(),
              "PlanNight { Evening = 03/01/2026, DarkHours = 8.5, UpHours = 6.25, UsableHours = 4, StartUtc = , "
              "EndUtc = , MoonLit = 0.5, MoonUp = False }");
}

TEST(SkyPlanner, NightsWithoutDarknessOrAfterNow) {
    // Tromsø in June: the Sun never reaches −18°.
    const auto night = SkyPlanner::Night(year{2025} / June / 21, false, false, SkyTime{}, 250, 60, 69.65, 18.96, 30);
    EXPECT_EQ(night.DarkHours, 0);
    EXPECT_FALSE(night.StartUtc.has_value());
    EXPECT_FALSE(night.EndUtc.has_value());
    EXPECT_FALSE(night.MoonUp);
    // Local mean noon in UTC: 18.96° east is 1.264 hours ahead, so the night's span starts at
    // about 10:44.
    const SkyTime start = At(2025, 6, 21, 12) - milliseconds(std::llround(18.96 / 15 * 3600000.0));
    // With no dark step to choose from, the Moon is taken at 12 hours and 2.5 minutes after the
    // start. That is the middle of step 144, as 289 half steps of 150 seconds equal 1445 × 30
    // seconds.
    EXPECT_DOUBLE_EQ(night.MoonLit, Sky::MoonPosition(start + milliseconds(1445 * 30000)).Third);
    // The current time is two days after the evening, so the whole night has passed and nothing of
    // it remains.
    const auto late = SkyPlanner::Night(year{2025} / January / 10, true, true, At(2025, 1, 12), 83.8, -5.4, 45, 7, 20);
    EXPECT_EQ(late.DarkHours, 0);
    EXPECT_EQ(late.UpHours, 0);
    EXPECT_EQ(late.UsableHours, 0);
    const auto nights = SkyPlanner::Nights(year{2025} / January / 10, 5, true, true, At(2025, 1, 12), 83.8, -5.4,
                                           45, 7, 20);
    ASSERT_EQ(nights.size(), 5u);
    EXPECT_EQ(nights[0].DarkHours, 0);  // only the first night honours fromNow
    // The given moment, midnight UTC on 12 January, falls within this second night. More than 8
    // dark hours show that the night is counted in full and not from that moment on.
    EXPECT_GT(nights[1].DarkHours, 8);
    // Later nights must equal a single call for the same evening with fromNow off.
    EXPECT_EQ(nights[3], SkyPlanner::Night(year{2025} / January / 13, true, false, SkyTime{}, 83.8, -5.4, 45, 7, 20));
}

// Sun within 0.02° and Moon within 0.3° of astropy on 73 dates through 2025.
TEST(SkyOracle, SunAndMoonAgreeWithAstropy) {
    std::vector<SkyTime> times;
    // Steps of five days cover the year. The hour moves on by 7 each time, and since 7 and 24
    // share no factor, it passes through all hours of the day.
    for (int i = 0; i < 73; ++i) times.push_back(At(2025, 1, 1, 0) + hours(24 * 5 * i + (i * 7) % 24));
    std::string program = kAstropyPrelude;
    program += "ms = [";
    for (auto t : times) program += std::to_string(t.time_since_epoch().count()) + ",";
    program += R"(]
for m in ms:
    t = Time(m / 1000.0, format='unix', scale='utc')
    frame = PrecessedGeocentric(equinox=t, obstime=t)
    s = get_sun(t).transform_to(frame)
    mo = get_body('moon', t).transform_to(frame)
    print(s.ra.deg, s.dec.deg, mo.ra.deg, mo.dec.deg)
)";
    const auto rows = Numbers(RunPython(program));
    ASSERT_EQ(rows.size(), times.size()) << "astropy oracle did not run";
    double worstSun = 0, worstMoon = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        const auto sun = Sky::SunPosition(times[i]);
        const auto moon = Sky::MoonPosition(times[i]);
        const double sunError = Sky::Separation(sun.Ra, sun.Dec, rows[i][0], rows[i][1]);
        const double moonError = Sky::Separation(moon.Ra, moon.Dec, rows[i][2], rows[i][3]);
        worstSun = std::max(worstSun, sunError);
        worstMoon = std::max(worstMoon, moonError);
        EXPECT_LT(sunError, 0.02) << i;
        EXPECT_LT(moonError, 0.3) << i;
    }
    // The worst errors go into the test report, so the remaining margin can be seen even when the
    // test passes.
    RecordProperty("worstSunDeg", std::to_string(worstSun));
    RecordProperty("worstMoonDeg", std::to_string(worstMoon));
}

// Darkness start and end, and the target's altitude, against astropy's Sun and AltAz frame.
TEST(SkyOracle, NightPlanningAgreesWithAstropy) {
    struct Site {
        double Lat, Lon;
        year_month_day Evening;
    };
    // Both hemispheres and both signs of longitude, so a wrong sign in either coordinate shows up.
    const Site sites[] = {{48.2, 16.4, year{2025} / January / 15},
                          {-31.3, 149.1, year{2025} / May / 3},
                          {34.0, -118.2, year{2025} / October / 20}};
    // The Python text below repeats these coordinates as literals, so both places must change
    // together.
    const double ra = 83.82, dec = -5.39;  // M42
    std::string program = kAstropyPrelude;
    program += "import numpy as np\ncases = [";
    for (const auto& s : sites) {
        // Each site starts at its own local mean noon, so one night falls in the middle of the 24
        // hours and is not split. The same expression is used again below, which makes both sides
        // sample identical instants.
        const SkyTime start = time_point_cast<milliseconds>(sys_days(s.Evening)) +
                              milliseconds(std::llround((12 - s.Lon / 15) * 3600000.0));
        program += "(" + core::FormatShortest(s.Lat) + "," + core::FormatShortest(s.Lon) + "," +
                   std::to_string(start.time_since_epoch().count()) + "),";
    }
    program += R"(]
for lat, lon, start in cases:
    t = Time(start / 1000.0 + (np.arange(288) + 0.5) * 300.0, format='unix', scale='utc')
    loc = EarthLocation(lat=lat * u.deg, lon=lon * u.deg, height=0 * u.m)
    aa = AltAz(obstime=t, location=loc, pressure=0 * u.hPa)
    sun = get_sun(t).transform_to(aa).alt.deg
    tgt = SkyCoord(83.82 * u.deg, -5.39 * u.deg, frame='icrs').transform_to(aa).alt.deg
    dark = np.nonzero(sun < -18)[0]
    print(dark[0] if len(dark) else -1, dark[-1] if len(dark) else -1, ' '.join('%.4f' % a for a in tgt[::24]))
)";
    const auto rows = Numbers(RunPython(program));
    ASSERT_EQ(rows.size(), std::size(sites)) << "astropy oracle did not run";
    for (size_t k = 0; k < std::size(sites); ++k) {
        const auto& s = sites[k];
        const SkyTime start = time_point_cast<milliseconds>(sys_days(s.Evening)) +
                              milliseconds(std::llround((12 - s.Lon / 15) * 3600000.0));
        int first = -1, last = -1;
        for (int i = 0; i < 288; ++i) {
            // The middle of step i, counted in half steps of 150 seconds: step 0 is at 150 s, the
            // same as (0 + 0.5) × 300 in the script.
            const SkyTime t = start + milliseconds((2 * i + 1) * 150000);
            const auto sun = Sky::SunPosition(t);
            if (Sky::Altitude(t, sun.Ra, sun.Dec, s.Lat, s.Lon) < -18) {
                if (first < 0) first = i;
                last = i;
            }
            // The script prints every 24th altitude, one per two hours, after the two darkness
            // indices. Step 48 is therefore in column 4.
            if (i % 24 == 0) {
                // Precession since J2000 and refraction-free altitude: within half a degree.
                EXPECT_NEAR(Sky::Altitude(t, ra, dec, s.Lat, s.Lon), rows[k][2 + i / 24], 0.5) << k << " step " << i;
            }
        }
        // Darkness begins and ends within one five-minute step of astropy's.
        EXPECT_NEAR(first, rows[k][0], 1) << k;
        EXPECT_NEAR(last, rows[k][1], 1) << k;
        const auto night = SkyPlanner::Night(s.Evening, false, false, SkyTime{}, ra, dec, s.Lat, s.Lon, 0);
        // Both end steps count, hence the + 1: steps 80 to 199 are 120 steps, or 10 hours. The
        // planner is compared with the C++ count above and not with astropy's, so it must agree
        // exactly.
        EXPECT_DOUBLE_EQ(night.DarkHours, (last - first + 1) * 5 / 60.0);
    }
}
