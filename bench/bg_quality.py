#!/usr/bin/python3
"""Background removal measured on real photos: Debian's python3-skimage photos
(astronaut, coffee, chelsea, camera, rocket, motorcycle) and composites made
from them with known masks (a subject pasted onto another photo). Scores the
segmenter against a plain GrabCut from a rectangle 5 % inside the frame (IoU
with the known mask), checks that two runs give the same masks, and keeps a
contact sheet of the cut-outs: photo | baseline | ours.
    bench/bg_quality.py [build-dir] [out-dir]     (tools/install-deps.sh installs python3-skimage)
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image
from skimage import data, transform

build = sys.argv[1] if len(sys.argv) > 1 else "build"
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "bg-quality")
sheet_path = os.path.join(os.path.dirname(__file__), "..", "tests", "e2e", "artifacts", "bg-contact-sheet.png")
inputs, truth_dir, masks = (os.path.join(out, d) for d in ("in", "truth", "masks"))
for d in (inputs, truth_dir, masks):
    os.makedirs(d, exist_ok=True)

def rgb(a):
    a = np.asarray(a)
    if a.ndim == 2:
        a = np.stack([a] * 3, axis=-1)
    return a[..., :3].astype(np.uint8)

photos = {
    "astronaut": data.astronaut(), "coffee": data.coffee(), "chelsea": data.chelsea(),
    "camera": data.camera(), "rocket": data.rocket(), "motorcycle": data.stereo_motorcycle()[0],
}
photos = {k: rgb(v) for k, v in photos.items()}
for name, img in photos.items():
    Image.fromarray(img).save(os.path.join(inputs, f"photo-{name}.png"))

# Subjects with known masks: the horse silhouette filled with a photo's texture, and the logo.
horse = ~data.horse().astype(bool)
logo = np.asarray(data.logo())
subjects = {
    "horse-fur": (horse, photos["chelsea"]),
    "horse-suit": (horse, photos["astronaut"]),
    "logo": (logo[..., 3] > 127, logo[..., :3]),
}

def paste(background, subject_mask, texture, scale):
    h, w = background.shape[:2]
    sh = int(h * scale)
    sw = int(subject_mask.shape[1] * sh / subject_mask.shape[0])
    m = transform.resize(subject_mask.astype(float), (sh, sw), order=1) > 0.5
    t = (transform.resize(texture, (sh, sw), order=1) * 255).astype(np.uint8)
    y, x = (h - sh) // 2 + h // 20, (w - sw) // 2
    comp = background.copy()
    region = comp[y:y + sh, x:x + sw]
    region[m] = t[m]
    truth = np.zeros((h, w), bool)
    truth[y:y + sh, x:x + sw] = m
    return comp, truth

# Backgrounds without a subject of their own: skimage's textures and each
# photo thrown out of focus (as a portrait lens does), at the photo's size.
from skimage import filters
backgrounds = {f"{k}-defocused": (filters.gaussian(v, sigma=6, channel_axis=-1) * 255).astype(np.uint8)
               for k, v in photos.items()}
for t in ("grass", "gravel", "brick"):
    backgrounds[t] = rgb(transform.resize(rgb(getattr(data, t)()), (480, 640), order=1) * 255)

composites = {}
for bg_name, bg in backgrounds.items():
    for s_name, (m, tex) in subjects.items():
        comp, truth = paste(bg, m, tex, 0.62)
        key = f"comp-{s_name}-on-{bg_name}"
        Image.fromarray(comp).save(os.path.join(inputs, key + ".png"))
        Image.fromarray((truth * 255).astype(np.uint8)).save(os.path.join(truth_dir, key + ".png"))
        composites[key] = (bg_name, truth)

bench = os.path.join(build, "pixmora_bench")
env = dict(os.environ, PIXMORA_BENCH_MODE="cutout", PIXMORA_BENCH_CUTOUT_IN=inputs)
runs = []
for run in ("a", "b"):
    env["PIXMORA_BENCH_CUTOUT_OUT"] = os.path.join(masks, run)
    runs.append(subprocess.run([bench], env=env, check=True, capture_output=True, text=True).stdout)
print(runs[0], end="")

def mask(run, key, which):
    return np.asarray(Image.open(os.path.join(masks, run, f"{key}.{which}.png")).convert("L")) > 127

same = all(np.array_equal(mask("a", k, "ours"), mask("b", k, "ours"))
           for k in list(composites) + [f"photo-{p}" for p in photos])
print(f"two runs give the same masks: {same}")

def iou(a, b):
    union = np.logical_or(a, b).sum()
    return 1.0 if union == 0 else np.logical_and(a, b).sum() / union

print(f"\n{'composite':40s} {'baseline':>9s} {'ours':>9s}")
scores = {}
for key, (bg_name, truth) in composites.items():
    b, o = iou(mask("a", key, "baseline"), truth), iou(mask("a", key, "ours"), truth)
    scores[key] = (bg_name, b, o)
    print(f"{key:40s} {b:9.3f} {o:9.3f}")
mean_b = np.mean([s[1] for s in scores.values()])
mean_o = np.mean([s[2] for s in scores.values()])
print(f"{'mean IoU':40s} {mean_b:9.3f} {mean_o:9.3f}")
below = [k for k, s in scores.items() if s[2] < s[1]]
print(f"below the baseline: {len(below)} of {len(scores)}" + (f" ({', '.join(below)})" if below else ""))
print(f"\n{'made on the background':40s} {'baseline':>9s} {'ours':>9s}")
for p in backgrounds:
    rows = [s for s in scores.values() if s[0] == p]
    print(f"{p:40s} {np.mean([r[1] for r in rows]):9.3f} {np.mean([r[2] for r in rows]):9.3f}")

# Contact sheet: every photo and a few composites, cut-outs on a checkerboard.
def cutout(img, m, size):
    h, w = img.shape[:2]
    board = ((np.indices((h, w)).sum(axis=0) // 12) % 2 * 60 + 160).astype(np.uint8)
    board = np.stack([board] * 3, axis=-1)
    shown = np.where(m[..., None], img, board)
    return Image.fromarray(shown).resize(size)

rows = [f"photo-{p}" for p in photos] + [k for k in composites if "coffee" in k or k.endswith("-on-grass")]
cell = (240, 180)
sheet = Image.new("RGB", (cell[0] * 3 + 8, (cell[1] + 4) * len(rows)), (255, 255, 255))
for i, key in enumerate(rows):
    img = np.asarray(Image.open(os.path.join(inputs, key + ".png")).convert("RGB"))
    y = i * (cell[1] + 4)
    sheet.paste(Image.fromarray(img).resize(cell), (0, y))
    sheet.paste(cutout(img, mask("a", key, "baseline"), cell), (cell[0] + 4, y))
    sheet.paste(cutout(img, mask("a", key, "ours"), cell), (2 * cell[0] + 8, y))
os.makedirs(os.path.dirname(sheet_path), exist_ok=True)
sheet.save(sheet_path)
print(f"\ncontact sheet (photo | margin GrabCut | ours): {os.path.normpath(sheet_path)}")
