/* Opens the thumbnails of a Lumetry gallery in PhotoSwipe: swipe, pinch zoom and the keyboard,
   with the focus kept inside the viewer and given back to the thumbnail on close. Where this
   does not run, each thumbnail is still a plain link to its medium copy. */
(function () {
  'use strict';
  if (typeof window.PhotoSwipeLightbox !== 'function' || typeof window.PhotoSwipe !== 'function') {
    return;
  }
  var still = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  var lightbox = new window.PhotoSwipeLightbox({
    gallery: '.gallery',
    children: 'a',
    pswpModule: window.PhotoSwipe,
    showHideAnimationType: still ? 'none' : 'zoom',
    showAnimationDuration: still ? 0 : 333,
    hideAnimationDuration: still ? 0 : 333,
    zoomAnimationDuration: still ? 0 : 333,
    returnFocus: true,
    trapFocus: true
  });
  // PhotoSwipe's viewer is a dialog without a name: give it one for screen readers to announce,
  // and mark it modal, as it is, since the focus stays inside it until it closes.
  lightbox.on('afterInit', function () {
    var viewer = lightbox.pswp && lightbox.pswp.element;
    if (!viewer) return;
    viewer.setAttribute('aria-label', 'Photo viewer');
    viewer.setAttribute('aria-modal', 'true');
  });
  lightbox.init();
}());
