// The site's script: the theme switch on every page and the search of
// search.html, in one site or, from a catalogue, in every site it lists.
// Everything else works without it.
(function () {
  "use strict";

  var THEMES = [
    ["", "System theme"],
    ["light", "Light"],
    ["dark", "Dark"],
    ["dos", "DOS blue"],
  ];
  var KEY = "lorvane-html-theme";

  function storedTheme() {
    try {
      return window.localStorage.getItem(KEY) || "";
    } catch (e) {
      return "";
    }
  }
  function applyTheme(name) {
    if (name) {
      document.documentElement.setAttribute("data-theme", name);
    } else {
      document.documentElement.removeAttribute("data-theme");
    }
  }
  function storeTheme(name) {
    try {
      if (name) {
        window.localStorage.setItem(KEY, name);
      } else {
        window.localStorage.removeItem(KEY);
      }
    } catch (e) {
      // No storage (a private window): the pick lasts for this page.
    }
  }
  // Before the body is drawn, so that a page never shows the wrong theme.
  applyTheme(storedTheme());

  function themeSwitch() {
    var slot = document.querySelector(".theme-slot");
    if (!slot) return;
    var select = document.createElement("select");
    select.id = "theme";
    select.setAttribute("aria-label", "Theme");
    THEMES.forEach(function (t) {
      var option = document.createElement("option");
      option.value = t[0];
      option.textContent = t[1];
      select.appendChild(option);
    });
    select.value = storedTheme();
    select.addEventListener("change", function () {
      applyTheme(select.value);
      storeTheme(select.value);
    });
    slot.appendChild(select);
  }

  // ---- Sample code -------------------------------------------------------

  // What the readers' copy command copied: the block's lines, each with one
  // leading blank removed.
  function codeText(block) {
    var text = "";
    block.childNodes.forEach(function (n) {
      if (n.nodeType === 1 && n.classList.contains("copy")) return;
      text += n.textContent;
    });
    var lines = text.split("\n");
    if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
    return lines
      .map(function (line) {
        return line.charAt(0) === " " ? line.slice(1) : line;
      })
      .join("\n") + "\n";
  }
  function copyText(text, done) {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(
        function () {
          done(true);
        },
        function () {
          done(copyByCommand(text));
        });
    } else {
      done(copyByCommand(text));
    }
  }
  function copyByCommand(text) {
    var area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.left = "-100vw";
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try {
      ok = document.execCommand("copy");
    } catch (e) {
      ok = false;
    }
    document.body.removeChild(area);
    return ok;
  }
  function copyButtons() {
    document.querySelectorAll("pre.screen .code").forEach(function (block) {
      var button = document.createElement("button");
      button.type = "button";
      button.className = "copy";
      button.textContent = "Copy example";
      button.addEventListener("click", function () {
        copyText(codeText(block), function (ok) {
          button.textContent = ok ? "Copied" : "Copy failed";
          window.setTimeout(function () {
            button.textContent = "Copy example";
          }, 1500);
        });
      });
      block.insertBefore(button, block.firstChild);
    });
  }

  // ---- The words of a search, on the page a hit opens -------------------

  function highlight() {
    var params = new URLSearchParams(window.location.search);
    var ws = words(params.get("hl") || "");
    if (ws.length === 0) return;
    var first = null;
    // A hit that leads to a place in the page (the single page's screens)
    // is shown there: its first mark, or none, but not one further up.
    var place = window.location.hash
      ? document.getElementById(decodeURIComponent(window.location.hash.slice(1)))
      : null;
    var firstThere = null;
    document.querySelectorAll("pre.screen").forEach(function (pre) {
      var walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
      var nodes = [];
      for (var n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
      nodes.forEach(function (node) {
        if (node.parentNode.closest("button")) return;
        var text = node.nodeValue;
        var lower = text.toLowerCase();
        var pos = 0;
        var pieces = [];
        for (;;) {
          var next = -1;
          var len = 0;
          ws.forEach(function (w) {
            var at = lower.indexOf(w, pos);
            if (at >= 0 && (next < 0 || at < next)) {
              next = at;
              len = w.length;
            }
          });
          if (next < 0) break;
          pieces.push([next, len]);
          pos = next + len;
        }
        if (pieces.length === 0) return;
        var fragment = document.createDocumentFragment();
        var at = 0;
        pieces.forEach(function (p) {
          fragment.appendChild(document.createTextNode(text.slice(at, p[0])));
          var mark = document.createElement("mark");
          mark.className = "hit";
          mark.textContent = text.slice(p[0], p[0] + p[1]);
          fragment.appendChild(mark);
          if (!first) first = mark;
          if (!firstThere && pre === place) firstThere = mark;
          at = p[0] + p[1];
        });
        fragment.appendChild(document.createTextNode(text.slice(at)));
        node.parentNode.replaceChild(fragment, node);
      });
    });
    var shown = place ? firstThere : first;
    if (shown && shown.scrollIntoView) shown.scrollIntoView({ block: "center" });
  }

  // ---- Search ----------------------------------------------------------

  var MAX_RESULTS = 200;
  var CONTEXT = 40;

  function words(query) {
    return query
      .toLowerCase()
      .split(/\s+/)
      .filter(function (w) {
        return w.length > 0;
      });
  }
  function count(haystack, word) {
    var n = 0;
    for (var at = haystack.indexOf(word); at >= 0; at = haystack.indexOf(word, at + word.length)) {
      ++n;
    }
    return n;
  }
  // The text around the first hit of any word, with the hits marked.
  function context(text, ws) {
    var lower = text.toLowerCase();
    var first = -1;
    ws.forEach(function (w) {
      var at = lower.indexOf(w);
      if (at >= 0 && (first < 0 || at < first)) first = at;
    });
    if (first < 0) return null;
    var start = Math.max(0, first - CONTEXT);
    var end = Math.min(text.length, first + CONTEXT * 2);
    var piece = text.slice(start, end).replace(/\n/g, " ");
    var lowerPiece = piece.toLowerCase();
    var span = document.createElement("span");
    span.className = "context";
    var pos = 0;
    while (pos < piece.length) {
      var next = -1;
      var len = 0;
      ws.forEach(function (w) {
        var at = lowerPiece.indexOf(w, pos);
        if (at >= 0 && (next < 0 || at < next)) {
          next = at;
          len = w.length;
        }
      });
      if (next < 0) {
        span.appendChild(document.createTextNode(piece.slice(pos)));
        break;
      }
      span.appendChild(document.createTextNode(piece.slice(pos, next)));
      var mark = document.createElement("mark");
      mark.textContent = piece.slice(next, next + len);
      span.appendChild(mark);
      pos = next + len;
    }
    if (start > 0) span.insertBefore(document.createTextNode("\u2026"), span.firstChild);
    if (end < text.length) span.appendChild(document.createTextNode("\u2026"));
    return span;
  }

  // The search indexes of the catalogue's sites, one script after the
  // other (a page from disk may load scripts but not fetch files), with
  // each address made relative to the catalogue and the site's title added.
  function loadCatalogue(sites, done) {
    var all = [];
    var i = 0;
    function next() {
      if (i >= sites.length) {
        done(all);
        return;
      }
      var site = sites[i++];
      window.lorvaneSearchIndex = undefined;
      var script = document.createElement("script");
      script.src = site[0] + "/search-index.js";
      script.onload = function () {
        (window.lorvaneSearchIndex || []).forEach(function (e) {
          all.push([site[0] + "/" + e[0], e[1] + " \u2014 " + site[1], e[2], e[1]]);
        });
        next();
      };
      script.onerror = next;
      document.head.appendChild(script);
    }
    next();
  }

  function search() {
    var params = new URLSearchParams(window.location.search);
    if (window.lorvaneCatalogue && words(params.get("q") || "").length > 0) {
      var status = document.getElementById("search-status");
      if (status) status.textContent = "Reading the search indexes\u2026";
      loadCatalogue(window.lorvaneCatalogue, show);
    } else {
      show(window.lorvaneSearchIndex || []);
    }
  }

  function show(index) {
    var results = document.getElementById("results");
    var status = document.getElementById("search-status");
    var input = document.getElementById("q");
    var titlesOnly = document.getElementById("titles");
    if (!results || !status || !input) return;
    var params = new URLSearchParams(window.location.search);
    var query = params.get("q") || "";
    input.value = query;
    if (titlesOnly) titlesOnly.checked = params.get("titles") === "1";
    var ws = words(query);
    if (ws.length === 0) {
      status.textContent = "Type words to find screens that hold all of them.";
      return;
    }
    var hits = [];
    var whole = ws.join(" ");
    index.forEach(function (entry, position) {
      var title = entry[1].toLowerCase();
      // The title's name: without a qualifier in brackets at its end
      // ("Length (function)" is named "length").
      var name = (entry.length > 3 ? entry[3] : entry[1])
        .toLowerCase()
        .replace(/\s*\([^()]*\)\s*$/, "")
        .trim();
      var text = entry[2].toLowerCase();
      var inTitle = ws.every(function (w) {
        return title.indexOf(w) >= 0;
      });
      var inText =
        !(titlesOnly && titlesOnly.checked) &&
        ws.every(function (w) {
          return text.indexOf(w) >= 0 || title.indexOf(w) >= 0;
        });
      if (!inTitle && !inText) return;
      var score = 0;
      ws.forEach(function (w) {
        score += count(text, w);
      });
      // Exact title matches first: the whole query, then one of its words.
      var rank = name === whole ? 0 : ws.indexOf(name) >= 0 ? 1 : inTitle ? 2 : 3;
      hits.push({ entry: entry, rank: rank, score: score, position: position });
    });
    hits.sort(function (a, b) {
      if (a.rank !== b.rank) return a.rank - b.rank;
      if (a.score !== b.score) return b.score - a.score;
      return a.position - b.position;
    });
    status.textContent =
      hits.length === 0
        ? "No screen holds " + ws.join(" ") + "."
        : hits.length + (hits.length === 1 ? " screen" : " screens") +
          (hits.length > MAX_RESULTS ? ", the first " + MAX_RESULTS + " shown" : "") + ".";
    hits.slice(0, MAX_RESULTS).forEach(function (hit) {
      var li = document.createElement("li");
      var a = document.createElement("a");
      // The page opened shows the words marked (the query before the
      // place in the page, as in "index.html?hl=x#page-3").
      var href = hit.entry[0];
      var hash = href.indexOf("#");
      var hl = "?hl=" + encodeURIComponent(query.trim());
      a.href = hash < 0 ? href + hl : href.slice(0, hash) + hl + href.slice(hash);
      a.textContent = hit.entry[1];
      li.appendChild(a);
      var ctx = context(hit.entry[2], ws);
      if (ctx) li.appendChild(ctx);
      results.appendChild(li);
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    themeSwitch();
    copyButtons();
    highlight();
    search();
  });
})();
