"""PAGESIFTER_CONTENT=article end to end: the article of a page without its
navigation, banners, footer and related links, hidden parts left out and
blocks on lines of their own; an article that a script builds after load
(with settling), one inside a shadow root, one on a page whose scripts
redefine the DOM; a standfirst kept, a caption and short lines (a date, a
share prompt, a credit) at either end of the text left out, and so are a
lone date line, credits, the author's box and other stories after a heading
that leads to them, and such a heading between paragraphs; a pick of
Readability's far from the headline that names the page given up for the
content by it; the article's facts from meta tags and JSON-LD, also where
the parser put the title and meta tags in the body; a short post under its
headline, an article all the same; and a page without main content, which
prints its whole text with article: false (a page of teasers of other
pages, a home page, search results, a shop's category, should be one too:
not yet), where an article followed by teasers of other stories is an
article all the same; and the
headline, only ever one the page shows (never the document's title alone)."""
import json
import unittest

from pagesifter_run import EndToEndTest, run

ARTICLE = {"PAGESIFTER_CONTENT": "article"}
JSONL = {"PAGESIFTER_FORMAT": "jsonl"}

PARAGRAPHS = [
    "The river had been rising for three days before anyone in the valley thought to move the grain from the "
    "lower barns, and by then the water was already lapping at the doors of the mill.",
    "Old Marta, who had seen the flood of forty years before, walked the length of the village at dawn and knocked "
    "on every door, telling each family in turn to carry what they could up the hill to the chapel.",
    "By noon the bridge was gone, and with it the only road to the town; the children watched from the chapel steps "
    "as the current took fence posts, a cart and a whole haystack past the church tower.",
    "When the water fell at last a week later, the fields were covered in a fine grey silt that the farmers said "
    "would make the next harvest the best in a generation, and they were right.",
]
HEADLINE = "The week the river came into the valley"

META = (
    "<meta name=author content='Ann Example'>"
    "<meta property='og:site_name' content='Valley News'>"
    "<script type='application/ld+json'>{\"@context\": \"https://schema.org\", \"@type\": \"NewsArticle\","
    " \"headline\": \"The week the river came into the valley\", \"datePublished\": \"2024-05-01T10:00:00+02:00\"}"
    "</script>")

ARTICLE_BODY = (
    f"<h1>{HEADLINE}</h1>"
    f"<p>{PARAGRAPHS[0]}<span style='display:none'> Hidden aside in the article.</span></p>"
    f"<p>{PARAGRAPHS[1]}</p>"
    "<div style='display:none'><p>A paragraph nobody sees, long enough to count as one: " + "words " * 30 + "</p></div>"
    f"<p>{PARAGRAPHS[2]}<span style='visibility:hidden'> Invisible words.</span></p>"
    "<ul><li>First item of a list</li><li>Second item of a list</li></ul>"
    # A table head that stays in view is part of the article all the same.
    "<table><thead style='position:sticky;top:0'><tr><th>Year</th><th>Water level</th></tr></thead>"
    "<tbody><tr><td>1983</td><td>4.2 m</td></tr><tr><td>2023</td><td>5.1 m</td></tr></tbody></table>"
    f"<p>{PARAGRAPHS[3]}</p>")


def page(body, head="", lang="en", title=f"{HEADLINE} | Valley News"):
    return f"<!doctype html><html lang={lang}><head><title>{title}</title>{head}</head>" \
           f"<body>{body}</body></html>"


AROUND = (
    "<header><nav><a href='/'>Home</a> <a href='/news'>News</a> <a href='/sport'>Sport</a> "
    "<a href='/weather'>Weather</a></nav></header>"
    "<div style='position:fixed;bottom:0;left:0;right:0;background:#eee'>We use cookies to improve this site. "
    "<button>Accept all cookies</button></div>"
    "<main><article>{article}</article></main>"
    "<aside class=related><h2>Related stories</h2><ul>"
    "<li><a href='/a'>Storm warning for the coast this weekend</a></li>"
    "<li><a href='/b'>Farmers count the cost of a dry summer</a></li>"
    "<li><a href='/c'>New bridge opens after two years of work</a></li></ul></aside>"
    "<footer><p>Copyright Valley News. All rights reserved.</p><a href='/privacy'>Privacy policy</a></footer>")

LATE = page(
    "<nav><a href='/'>Home</a> <a href='/news'>News</a></nav><main id=main></main>"
    "<script>addEventListener('load', () => setTimeout(() => {"
    f"document.getElementById('main').innerHTML = {json.dumps('<article>' + ARTICLE_BODY + '</article>')};"
    "}, 300));</script>")

SHADOW = page(
    "<nav><a href='/'>Home</a> <a href='/news'>News</a></nav><div id=host></div>"
    "<footer>Copyright Valley News.</footer>"
    f"<script>document.getElementById('host').attachShadow({{mode: 'open'}}).innerHTML = "
    f"{json.dumps('<article>' + ARTICLE_BODY + '</article>')};</script>")

# The page's own scripts break what an extractor in the page would call.
HOSTILE = page(AROUND.format(article=ARTICLE_BODY) + (
    "<script>"
    "for (const name of ['cloneNode', 'appendChild', 'replaceChild', 'removeChild', 'contains'])"
    "  Node.prototype[name] = () => { throw new Error('no ' + name); };"
    "for (const name of ['getAttribute', 'querySelectorAll', 'getElementsByTagName', 'getBoundingClientRect',"
    "                    'checkVisibility'])"
    "  Element.prototype[name] = () => { throw new Error('no ' + name); };"
    "Document.prototype.createTreeWalker = () => null;"
    "Document.prototype.importNode = () => null;"
    "window.getComputedStyle = () => ({});"
    "Object.defineProperty(HTMLElement.prototype, 'innerText', {get() { return 'forged'; }});"
    "</script>"), head=META)

SIGN_OFF = "Thanks for reading, Ann"
STANDFIRST = ("Three days of rain, a broken bridge and one woman's warning: how a village kept its harvest and "
              "its people safe.")

# A date above the headline, a standfirst below it, a picture's caption, a
# short sign-off beside the paragraphs, and short lines in a box of their own
# after them (a share prompt, a photo credit), inside the article's block.
FRAMED = page(
    "<nav><a href='/'>Home</a> <a href='/news'>News</a> <a href='/sport'>Sport</a></nav>"
    f"<article><header><div class=meta><time>1 May 2024</time></div><h1>{HEADLINE}</h1>"
    f"<p class=intro>{STANDFIRST}</p></header><div class=article-body>"
    + "".join(f"<p>{p}</p>" for p in PARAGRAPHS[:2])
    + "<figure><img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' width=300 height=200>"
      "<figcaption>The mill, the morning after the flood</figcaption></figure>"
    + "".join(f"<p>{p}</p>" for p in PARAGRAPHS[2:])
    + f"<p>{SIGN_OFF}</p></div><div class=share><p>Share this story</p><p>Photo: Valley News archive</p></div>"
    "</article>"
    "<footer><p>Copyright Valley News.</p></footer>")

OPENING_LINE = "Good morning from the valley!"

# Under the headline, a byline and reading time in a box of their own, then
# a short opening line beside the paragraphs.
OPENING = page(
    f"<article><h1>{HEADLINE}</h1><div class=byline><span>By Ann Example</span> <span>3 min read</span></div>"
    f"<div class=article-body><p>{OPENING_LINE}</p>" + "".join(f"<p>{p}</p>" for p in PARAGRAPHS) + "</div></article>")

SERVICE = ("Our service team answers your questions about orders, deliveries, returns, vouchers, gift cards, "
           "payment, invoices, accounts, passwords, newsletters, events, tastings, seminars and visits, "
           "by phone, by mail, by chat, on weekdays, on Saturdays, in English, in German, in French.")

# Steps in a list under the headline, and far below, past a long list of
# links, a service box whose paragraphs Readability prefers.
STEPS = page(
    f"<div class=top><div class=head><h1>{HEADLINE}</h1></div><ol class=steps>"
    + "".join(f"<li>{p}</li>" for p in PARAGRAPHS) + "</ol></div>"
    "<div class=middle><ul class=categories>"
    + "".join(f"<li><a href='/c{i}'>Category {i}</a></li>" for i in range(50)) + "</ul></div>"
    "<div class=bottom><div class=wrap><div class=service>" + f"<p>{SERVICE}</p>" * 3 + "</div></div></div>")

CREDIT = "Photo: Ann Example"
BIO = ("Ann Example has written about the valley, its rivers, its farms and its people for twenty years, and "
       "she lives in the old mill with two cats, a dog and a boat that has never once been on the water.")
TEASERS = ["Storm warning for the coast this weekend, and what to do", "Farmers count the cost of a dry summer"]

# Inside the article's block: a box that points to another story between
# the paragraphs (the text goes on after it), a credit under a picture in a
# paragraph of its own, the author's box, and at the end, a heading that
# leads to other stories, with their teasers.
TAILED = page(
    f"<article><h1>{HEADLINE}</h1>"
    + "".join(f"<p>{p}</p>" for p in PARAGRAPHS[:2])
    + "<div class=inline><h3>Read also</h3><p><a href='/a'>Storm warning for the coast</a></p></div>"
    + "<img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' width=300 height=200>"
    + f"<p>{CREDIT}</p>"
    + "".join(f"<p>{p}</p>" for p in PARAGRAPHS[2:])
    + f"<div class=author-bio><p>{BIO}</p></div>"
    + "<h2>Related stories</h2>" + "".join(f"<p>{t}</p>" for t in TEASERS)
    + "</article>")

OTHER_STORY = ("The council met on Tuesday, for the third time this month, to discuss the new bus timetable, the "
               "price of parking, the state of the roads, the lights on the square and, once again, the bins.")

# Below the article, past a long list of links, another story under a
# headline of its own, longer and richer in commas than the article.
TEASED = page(
    f"<div class=story><h1>{HEADLINE}</h1>" + "".join(f"<p>{p}</p>" for p in PARAGRAPHS) + "</div>"
    "<div class=more><ul>" + "".join(f"<li><a href='/s{i}'>Story {i}</a></li>" for i in range(50)) + "</ul>"
    "<div class=story><h1>The council and the buses</h1><div class=text>" + f"<p>{OTHER_STORY}</p>" * 6
    + "</div></div></div>")

# Something in the head that may not stand there (a picture) starts the
# body: the title after it, and the meta tags, are in the body, unseen.
TITLE_IN_BODY = (
    "<!doctype html><html lang=en><head><img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' alt=''>"
    f"<title>{HEADLINE} | Valley News</title><meta name=author content='Ann Example'></head>"
    "<body><article>" + "".join(f"<p>{p}</p>" for p in PARAGRAPHS) + "</article></body></html>")

# A date beside the paragraphs, in a paragraph of its own: alone, it is the
# article's date; two of them are a diary's, and part of its text.
DATED = page(f"<article><h1>{HEADLINE}</h1><div class=article-body><p>1 May 2024</p>"
             + "".join(f"<p>{p}</p>" for p in PARAGRAPHS) + "</div></article>")
DIARY = page(f"<article><h1>{HEADLINE}</h1><div class=article-body><p>1 May 2024</p>"
             + "".join(f"<p>{p}</p>" for p in PARAGRAPHS[:2]) + "<p>2 May 2024</p>"
             + "".join(f"<p>{p}</p>" for p in PARAGRAPHS[2:]) + "</div></article>")

# A short post: too little to look like an article by itself, but one
# paragraph under the headline that names the page.
SHORT_POST = "The mill reopened this morning, a week after the water went down, and the first loaves were sold by nine."
SHORT = page(AROUND.format(article=f"<h1>{HEADLINE}</h1><p>{SHORT_POST}</p>"))

# A box of other stories between paragraphs: its links go with the rest of
# the box's, and its heading with them; the text goes on after it.
BOXED = page(
    f"<article><h1>{HEADLINE}</h1>" + "".join(f"<p>{p}</p>" for p in PARAGRAPHS[:2])
    + "<h2>Related coverage</h2><ul><li><a href='/b'>Farmers count the cost of a dry summer</a></li>"
    "<li><a href='/c'>New bridge opens after two years of work</a></li></ul>"
    + f"<p>{PARAGRAPHS[2]} {PARAGRAPHS[3]}</p></article>")

HOME = page(
    "<header><h1>Valley News</h1><nav><a href='/'>Home</a> <a href='/news'>News</a> <a href='/sport'>Sport</a>"
    "</nav></header>"
    "<ul><li><a href='/1'>River rises in the valley</a></li><li><a href='/2'>Bridge closed until further notice"
    "</a></li><li><a href='/3'>Chapel opens its doors to families</a></li></ul>"
    "<footer>Copyright Valley News.</footer>")


# The document's title names the site and a story; the page's headline
# says something else, and only the headline is on the page.
TOLD = "Story told"
RETITLED = page(AROUND.format(article=f"<h1>{TOLD}</h1>" + "".join(f"<p>{p}</p>" for p in PARAGRAPHS)),
                title="Valley News | Story")
# No heading at all: nothing leads the text, whatever the title says.
UNHEADED = page(AROUND.format(article="".join(f"<p>{p}</p>" for p in PARAGRAPHS)))

# Teasers of other pages, each under its own link, and what stands around
# them: a home page, a search's results, a shop's category of products.
STORIES = [
    ("Storm warning for the coast this weekend", "Winds of up to a hundred kilometres an hour are expected on Saturday, "
     "and the harbour master has asked every boat owner to check the moorings before dark."),
    ("Farmers count the cost of a dry summer", "The wheat came in early and thin, the maize is not worth cutting, and "
     "the price of hay has doubled since June, say the farmers of the upper valley."),
    ("New bridge opens after two years of work", "The mayor cut the ribbon on Friday, the school band played, and the "
     "first bus crossed at noon, a week ahead of the timetable and almost within the budget."),
    ("Chapel roof to be mended before winter", "Volunteers have raised most of the money, the slates are on order, and "
     "the work should start in October, weather and scaffolding permitting, says the vicar."),
    ("Market moves to the square on Saturdays", "Stalls will line the square from eight until one, with parking behind "
     "the town hall, and the council hopes more visitors will come in from the villages."),
    ("School celebrates a hundred years", "Former pupils came from as far as Canada for the open day, where the oldest, "
     "now ninety-seven, rang the bell that called her to lessons in the nineteen-thirties."),
]
STORIES += [(f"{title}, and more", summary.replace(", ", "; ", 1)) for title, summary in STORIES]
TEASER = "<div class=teaser><h2><a href='/story/{i}'>{title}</a></h2><p>{summary}</p></div>"
HOME_PAGE = page(
    "<header><p class=logo>Valley News</p><nav><a href='/'>Home</a> <a href='/news'>News</a> "
    "<a href='/sport'>Sport</a></nav></header><main>"
    + "".join(TEASER.format(i=i, title=t, summary=m) for i, (t, m) in enumerate(STORIES))
    + "</main><footer><p>Copyright Valley News.</p></footer>", title="Valley News")
SEARCH = page(
    "<form action='/search'><input name=q value=river><button>Search</button></form>"
    "<h1>Search results for river</h1><ol class=results>"
    + "".join(f"<li><a href='/story/{i}'>{t}</a><div class=address>127.0.0.1/story/{i}</div><p>{m}</p></li>"
              for i, (t, m) in enumerate(STORIES[:8]))
    + "</ol><p><a href='/search?q=river&amp;page=2'>Next page</a></p>", title="river - Search - Valley News")
PRODUCTS = [f"{kind} for wet weather, size {size}" for kind in ("Raincoat", "Umbrella") for size in "SMLXY"]
CATEGORY = page(
    "<nav><a href='/'>Shop</a> <a href='/rain'>Rain gear</a></nav><h1>Rain gear</h1><ul class=products>"
    + "".join(f"<li class=product><a href='/p/{i}'>{name}</a><p class=price>&euro; {19 + i}.90</p>"
              f"<p>Keeps you dry on the way to work, on the hills and at the market, whatever the valley sends.</p></li>"
              for i, name in enumerate(PRODUCTS))
    + "</ul><footer><p>Free delivery from 50 euros.</p></footer>", title="Rain gear | Valley Shop")
# An article with teasers of other stories after it, inside its block.
RELATED = page(
    f"<article><h1>{HEADLINE}</h1>" + "".join(f"<p>{p}</p>" for p in PARAGRAPHS)
    + "<section class=related><h2>Related stories</h2>"
    + "".join(TEASER.format(i=i, title=t, summary=m) for i, (t, m) in enumerate(STORIES[:6]))
    + "</section></article>")


class Article(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server
        cls.article = s.add("/article", page(AROUND.format(article=ARTICLE_BODY), head=META))
        cls.late = s.add("/late", LATE)
        cls.shadow = s.add("/shadow", SHADOW)
        cls.hostile = s.add("/hostile", HOSTILE)
        cls.home = s.add("/home", HOME)
        cls.short = s.add("/short", SHORT)
        cls.framed = s.add("/framed", FRAMED)
        cls.steps = s.add("/steps", STEPS)
        cls.opening = s.add("/opening", OPENING)
        cls.tailed = s.add("/tailed", TAILED)
        cls.teased = s.add("/teased", TEASED)
        cls.title_in_body = s.add("/title-in-body", TITLE_IN_BODY)
        cls.dated = s.add("/dated", DATED)
        cls.diary = s.add("/diary", DIARY)
        cls.boxed = s.add("/boxed", BOXED)
        cls.retitled = s.add("/retitled", RETITLED)
        cls.unheaded = s.add("/unheaded", UNHEADED)
        cls.home_page = s.add("/home-page", HOME_PAGE)
        cls.search = s.add("/search", SEARCH)
        cls.category = s.add("/category", CATEGORY)
        cls.related = s.add("/related", RELATED)
        # The box Readability prefers, far from the headline, as the author's.
        cls.steps_by_author = s.add("/steps-by-author", STEPS.replace("class=service", "class=author-bio"))

    def record(self, url, env=None):
        result = run([url], env={**ARTICLE, **JSONL, **(env or {})})
        self.assertEqual((result.code, result.err), (0, b""), result)
        self.assertClean(result)
        return json.loads(result.out)

    def assertTheArticle(self, text):
        lines = [line for line in text.split("\n") if line]
        self.assertEqual(lines, [HEADLINE] + PARAGRAPHS[:3] + ["First item of a list", "Second item of a list"]
                         + ["Year\tWater level", "1983\t4.2 m", "2023\t5.1 m"] + PARAGRAPHS[3:])

    def test_the_article_alone_with_its_facts(self):
        record = self.record(self.article)
        self.assertTheArticle(record["text"])
        # Paragraphs are apart by an empty line, as innerText puts them.
        self.assertIn(PARAGRAPHS[0] + "\n\n" + PARAGRAPHS[1], record["text"])
        self.assertEqual(
            {k: record[k] for k in ("content", "article", "byline", "published", "lang", "site_name", "outcome")},
            {"content": "article", "article": True, "byline": "Ann Example", "published": "2024-05-01T10:00:00+02:00",
             "lang": "en", "site_name": "Valley News", "outcome": "ok"})
        self.assertEqual(record["title"], f"{HEADLINE} | Valley News")

    def test_an_article_a_script_builds_after_load_needs_settling(self):
        self.assertTheArticle(self.record(self.late, {"PAGESIFTER_WAIT": "settle"})["text"])

    def test_an_article_inside_a_shadow_root(self):
        record = self.record(self.shadow)
        self.assertTheArticle(record["text"])
        self.assertTrue(record["article"])

    def test_the_pages_own_scripts_cannot_disturb_the_extractor(self):
        record = self.record(self.hostile)
        self.assertTheArticle(record["text"])
        self.assertEqual((record["article"], record["byline"]), (True, "Ann Example"))

    def test_the_standfirst_and_sign_off_stay_and_captions_and_short_lines_at_either_end_go(self):
        lines = [line for line in self.record(self.framed)["text"].split("\n") if line]
        self.assertEqual(lines, [HEADLINE, STANDFIRST] + PARAGRAPHS + [SIGN_OFF])

    def test_an_opening_line_beside_the_paragraphs_stays_and_the_byline_box_goes(self):
        lines = [line for line in self.record(self.opening)["text"].split("\n") if line]
        self.assertEqual(lines, [HEADLINE, OPENING_LINE] + PARAGRAPHS)

    def test_a_pick_far_from_the_headline_gives_way_to_the_content_by_it(self):
        for url in (self.steps, self.steps_by_author, self.teased):
            with self.subTest(url=url):
                lines = [line for line in self.record(url)["text"].split("\n") if line]
                self.assertEqual(lines, [HEADLINE] + PARAGRAPHS)

    def test_credits_the_authors_box_and_other_stories_after_the_text_go(self):
        for markup in ("plain", "markdown"):
            with self.subTest(markup=markup):
                text = self.record(self.tailed, {"PAGESIFTER_MARKUP": markup})["text"]
                # The text goes on past the box that points elsewhere, and ends with its last paragraph.
                positions = [text.find(p) for p in PARAGRAPHS]
                self.assertEqual(positions, sorted(positions), text)
                self.assertNotIn(-1, positions, text)
                self.assertTrue(text.rstrip().endswith(PARAGRAPHS[-1]), text)
                for gone in [CREDIT, BIO, "Related stories"] + TEASERS:
                    self.assertNotIn(gone, text)

    def test_a_title_and_meta_tags_the_parser_put_in_the_body_still_count(self):
        record = self.record(self.title_in_body)
        lines = [line for line in record["text"].split("\n") if line]
        # The title is not shown on the page: it does not lead the text.
        self.assertEqual(lines, PARAGRAPHS)
        self.assertEqual((record["byline"], record["headline"]), ("Ann Example", None))
        self.assertEqual(record["title"], f"{HEADLINE} | Valley News")

    def test_the_headline_is_only_ever_one_the_page_shows(self):
        cases = [
            (self.article, HEADLINE, [HEADLINE]),
            (self.retitled, TOLD, [TOLD]),
            (self.unheaded, None, []),
        ]
        for url, headline, lead in cases:
            for markup in ("plain", "markdown"):
                with self.subTest(url=url, markup=markup):
                    record = self.record(url, {"PAGESIFTER_MARKUP": markup})
                    self.assertEqual((record["article"], record["headline"]), (True, headline))
                    lines = [line for line in record["text"].split("\n") if line]
                    if markup == "markdown" and headline:
                        self.assertEqual(lines[0], f"# {headline}")
                    shown = [line.removeprefix("# ") for line in lines]
                    self.assertEqual(shown[:len(lead) + 1], lead + PARAGRAPHS[:1])
                    for words in ("Valley News", "| Story"):
                        self.assertNotIn(words, record["text"])

    # No rule for these has passed the corpora yet: the one tried (most of
    # the pick in four or more sibling blocks of one shape, each led by a
    # link to another page, and no paragraph outside them) lost on blog
    # front pages whose posts are the content (bench/README.md).
    @unittest.expectedFailure
    def test_a_page_of_teasers_of_other_pages_is_no_article(self):
        for url in (self.home_page, self.search, self.category):
            with self.subTest(url=url):
                record = self.record(url)
                whole = run([url], env={"PAGESIFTER_CONTENT": "page", **JSONL})
                self.assertEqual((record["article"], record["headline"], record["outcome"]), (False, None, "ok"))
                self.assertEqual(record["text"], json.loads(whole.out)["text"])

    def test_an_article_with_teasers_of_other_stories_after_it_is_an_article(self):
        record = self.record(self.related)
        self.assertEqual((record["article"], record["headline"]), (True, HEADLINE))
        self.assertEqual([line for line in record["text"].split("\n") if line], [HEADLINE] + PARAGRAPHS)

    def test_a_lone_date_line_and_a_heading_of_other_stories_go_and_a_diarys_dates_stay(self):
        cases = [
            (self.dated, [HEADLINE] + PARAGRAPHS),
            (self.diary, [HEADLINE, "1 May 2024"] + PARAGRAPHS[:2] + ["2 May 2024"] + PARAGRAPHS[2:]),
            (self.boxed, [HEADLINE] + PARAGRAPHS[:2] + [f"{PARAGRAPHS[2]} {PARAGRAPHS[3]}"]),
        ]
        for url, expected in cases:
            for markup in ("plain", "markdown"):
                with self.subTest(url=url, markup=markup):
                    text = self.record(url, {"PAGESIFTER_MARKUP": markup})["text"]
                    lines = [line.removeprefix("# ") for line in text.split("\n") if line]
                    self.assertEqual(lines, expected)
                    # What goes takes its empty line with it.
                    self.assertNotIn("\n\n\n", text)

    def test_a_page_without_main_content_prints_its_whole_text(self):
        record = self.record(self.home)
        whole = run([self.home], env={"PAGESIFTER_CONTENT": "page", **JSONL})
        self.assertEqual((record["article"], record["outcome"]), (False, "ok"))
        self.assertEqual(record["text"], json.loads(whole.out)["text"])
        self.assertIn("Bridge closed until further notice", record["text"])

    def test_a_short_post_under_the_headline_is_an_article(self):
        record = self.record(self.short)
        self.assertEqual((record["article"], record["outcome"]), (True, "ok"))
        self.assertEqual([line for line in record["text"].split("\n") if line], [HEADLINE, SHORT_POST])

    def test_text_output_and_the_default_are_unchanged(self):
        text = run([self.article], env=ARTICLE)
        self.assertRun(text)
        self.assertTrue(text.out.decode().startswith(HEADLINE + "\r\n"), text)
        self.assertNotIn(b"cookies", text.out)
        body = run([self.article])
        self.assertRun(body)
        self.assertIn(b"Accept all cookies", body.out)
        self.assertIn(b"Related stories", body.out)


if __name__ == "__main__":
    unittest.main()
