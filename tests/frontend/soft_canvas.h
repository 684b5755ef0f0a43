// An SDL software renderer drawing into an ARGB8888 surface, so tests can read back pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

// Pairs an SDL surface with a software renderer that draws into its memory, so drawn pixels can be
// read straight from the surface. Tests check ok() first, because the other methods use both
// pointers unchecked.
class soft_canvas {
public:
    soft_canvas(int32_t width, int32_t height) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface_ != nullptr) renderer_ = SDL_CreateSoftwareRenderer(surface_);
    }
    ~soft_canvas() {
        // The renderer goes first because it draws into the surface, which it does not own.
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (surface_ != nullptr) SDL_FreeSurface(surface_);
    }
    soft_canvas(const soft_canvas&) = delete;
    soft_canvas& operator=(const soft_canvas&) = delete;

    bool ok() const { return renderer_ != nullptr; }
    SDL_Renderer* renderer() const { return renderer_; }
    int32_t width() const { return surface_->w; }
    int32_t height() const { return surface_->h; }

    // Fills the whole target, alpha included, without blending.
    void clear(uint32_t argb) {
        // With blending on, a clear colour's alpha could mix with old pixels instead of replacing
        // them.
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, argb >> 16 & 255, argb >> 8 & 255, argb & 255, argb >> 24);
        SDL_RenderClear(renderer_);
    }
    // 0xAARRGGBB of pixel (x, y).
    uint32_t at(int32_t x, int32_t y) const {
        // SDL may queue draw commands; without the flush the surface could still hold older
        // pixels.
        SDL_RenderFlush(renderer_);
        // Pitch is in bytes and may exceed width times 4, so rows are found by bytes before the
        // cast to pixels.
        const auto* row = static_cast<const uint8_t*>(surface_->pixels) + static_cast<size_t>(y) * surface_->pitch;
        return reinterpret_cast<const uint32_t*>(row)[x];
    }
    uint32_t rgb(int32_t x, int32_t y) const { return at(x, y) & 0xFFFFFF; }
    // Every pixel, 0xAARRGGBB, row by row.
    std::vector<uint32_t> pixels() const {
        SDL_RenderFlush(renderer_);
        std::vector<uint32_t> all(static_cast<size_t>(surface_->w) * surface_->h);
        for (int32_t y = 0; y < surface_->h; ++y) {
            const auto* row = static_cast<const uint8_t*>(surface_->pixels) + static_cast<size_t>(y) * surface_->pitch;
            std::memcpy(&all[static_cast<size_t>(y) * surface_->w], row, static_cast<size_t>(surface_->w) * 4);
        }
        return all;
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};
