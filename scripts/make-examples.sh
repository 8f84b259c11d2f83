#!/usr/bin/env bash
# Draws the example images in examples/ (already committed; rerun only to change them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../examples"
convert -size 640x480 gradient:'#87ceeb'-'#f0f8ff' \
  -fill '#4a7d3a' -draw 'rectangle 0,340 640,480' \
  -fill '#ffd23f' -draw 'circle 520,90 560,90' \
  -fill '#8b5a2b' -draw 'rectangle 110,230 140,350' -fill '#2e8b57' -draw 'circle 125,210 125,150' \
  -fill '#b22222' -draw 'polygon 300,340 300,250 360,200 420,250 420,340' -fill '#5c3317' -draw 'rectangle 345,290 375,340' \
  scene_house.png
convert -size 640x480 xc:'#dcdcdc' \
  -fill '#333333' -draw 'rectangle 0,300 640,480' -fill white -draw 'rectangle 60,385 140,395' \
  -draw 'rectangle 260,385 340,395' -draw 'rectangle 460,385 540,395' \
  -fill '#1f4e9c' -draw 'roundrectangle 90,250 290,330 20,20' -fill '#101010' -draw 'circle 140,330 140,355' -draw 'circle 250,330 250,355' \
  -fill '#c0392b' -draw 'roundrectangle 380,260 560,330 15,15' -fill '#101010' -draw 'circle 420,330 420,352' -draw 'circle 520,330 520,352' \
  -fill '#f1c40f' -draw 'rectangle 600,120 610,300' -fill '#2c3e50' -draw 'rectangle 585,90 625,130' \
  scene_street.jpg
convert -size 480x480 xc:'#f5f0e6' \
  -fill '#e74c3c' -draw 'circle 150,150 150,80' -fill '#27ae60' -draw 'circle 330,170 330,110' \
  -fill '#f39c12' -draw 'ellipse 240,330 110,60 0,360' -fill '#8e44ad' -draw 'circle 120,360 120,320' \
  -stroke '#5d4037' -strokewidth 6 -draw 'line 330,110 345,70' \
  scene_fruit.png
convert -size 400x300 -seed 7 plasma:'#556b2f'-'#9acd32' scene_field.jpg
