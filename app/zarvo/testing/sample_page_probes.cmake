# The checker options (tools/png-check/png_check.py) that only a phone's screen (640x1136
# pixels) showing the loopback test server's sample page meets: its heading and its
# paragraph drawn as text, its picture (96 points square, at 16,296 on the screen) yellow
# at two opposite corners and blue in the middle, and the page's white beside it. An error page, a server's "not found", the start page
# or a blank page has other colours at those places; a page still loading has no picture.
set(SAMPLE_PAGE_PROBES
    --size 640x1136 --min-colours 50
    --region 32,165,530x65=20 --region 32,280,540x180=20
    --pixel 40,600=250,220,40 --pixel 216,776=250,220,40 --pixel 128,688=30,90,200
    --pixel 600,700=255,255,255)
