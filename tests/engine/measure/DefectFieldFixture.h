#pragma once
// In-memory synthetic frames with known truth for the defect, halo, Moffat, photometry and field
// map tests: stars of known profile, position and flux on a sky with noise, plus the star list
// that a perfect detector would report.
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/Star.h"

namespace halvora::engine::testing {

struct SyntheticField {
    FitsImage Image;
    std::vector<Star> Stars;

    SyntheticField(int width, int height, double sky, double noise, unsigned seed = 7) {
        Image.Width = width;
        Image.Height = height;
        Image.Pixels.assign(size_t(width) * size_t(height), float(sky));
        if (noise > 0) {
            std::mt19937 random(seed);
            std::normal_distribution<double> gauss(0, noise);
            for (float& v : Image.Pixels) v = float(v + gauss(random));
        }
        sky_ = sky;
    }

    float& At(int x, int y) { return Image.Pixels[size_t(y) * size_t(Image.Width) + size_t(x)]; }

    // Adds f(dx, dy) (offsets from (x, y)) over a square of half-size `reach`.
    void Add(double x, double y, int reach, const std::function<double(double, double)>& f) {
        const int x0 = std::max(0, int(std::floor(x)) - reach), x1 = std::min(Image.Width - 1, int(std::floor(x)) + reach);
        const int y0 = std::max(0, int(std::floor(y)) - reach), y1 = std::min(Image.Height - 1, int(std::floor(y)) + reach);
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) At(px, py) = float(At(px, py) + f(px - x, py - y));
    }

    // Elliptical Gaussian of peak `peak`, FWHM along x and y before rotation by `angle` degrees.
    static std::function<double(double, double)> Gaussian(double peak, double fwhmX, double fwhmY, double angle = 0) {
        const double sx = fwhmX / 2.3548200450309493, sy = fwhmY / 2.3548200450309493;
        const double c = std::cos(angle * std::numbers::pi / 180), s = std::sin(angle * std::numbers::pi / 180);
        return [=](double dx, double dy) {
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            return peak * std::exp(-0.5 * (u * u / (sx * sx) + v * v / (sy * sy)));
        };
    }

    // Elliptical Moffat with β = 4 and widths α1, α2 rotated by theta radians.
    static std::function<double(double, double)> Moffat(double amplitude, double a1, double a2, double theta) {
        const double c = std::cos(theta), s = std::sin(theta);
        return [=](double dx, double dy) {
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            return amplitude * std::pow(1 + u * u / (a1 * a1) + v * v / (a2 * a2), -4.0);
        };
    }

    // A star as a perfect detector reports it.
    Star& AddStar(double x, double y, double flux, double fwhm, const std::function<double(double, double)>& profile,
                  int reach = 20) {
        Add(x, y, reach, profile);
        Star s;
        s.X = x;
        s.Y = y;
        s.Flux = flux;
        s.Fwhm = fwhm;
        s.SigmaMajor = s.SigmaMinor = fwhm / 2.3548;
        s.Background = sky_;
        Stars.push_back(s);
        return Stars.back();
    }

    // Positions on a jittered grid, at least `margin` from every edge.
    static std::vector<std::pair<double, double>> GridPositions(int width, int height, int margin, int count,
                                                                unsigned seed = 3) {
        std::vector<std::pair<double, double>> out;
        const int side = int(std::ceil(std::sqrt(double(count))));
        const double stepX = double(width - 2 * margin) / side, stepY = double(height - 2 * margin) / side;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> jitter(-0.25, 0.25);
        for (int i = 0; i < count; ++i) {
            const int gx = i % side, gy = i / side;
            out.emplace_back(margin + (gx + 0.5 + jitter(random)) * stepX, margin + (gy + 0.5 + jitter(random)) * stepY);
        }
        return out;
    }

private:
    double sky_ = 0;
};

}  // namespace halvora::engine::testing
